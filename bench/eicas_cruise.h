// Cruise on both engines, the EICAS's variables for its timings: every
// readout prints a number of ordinary size.
#pragma once

#include <cstdint>
#include <utility>

constexpr std::pair<uint32_t, double> eicas_cruise[] = {
    {0x301, 1.0},    {0x272, 92.4},   {0x285, 92.1},   {0x277, 1850.0}, {0x28A, 1842.5}, {0x231, 640.0},
    {0x23B, 642.0},  {0x237, 1700.0}, {0x241, 1705.0}, {0x232, 8200.0}, {0x23C, 8150.0}, {0x317, 2450.0},
    {0x27E, 1210.0}, {0x291, 1195.0}, {0x148, 4096.0}, {0x80, 14000.0}, {0xA3, 14100.0}, {0x273, 97.3},
    {0x286, 97.0},   {0x130, 820.0},  {0x131, 410.0},  {0x12F, 815.0},  {0x2F0, 28.1},   {0x2EF, 12.5},
    {0x38B, 10.0},   {0x146, 0.0},    {0x145, 0.0},    {0x147, 0.0},    {0x30F, 0.0213}, {0x313, -0.004},
    {0x311, 0.0011}, {0x14C, 0.0},    {0x14D, 0.0},    {0x14E, 0.0},    {0x2DE, 430000}, {0x2FC, 48.2},
    {0x2FB, 28.4},   {0x2F9, 28.3},   {0x2DC, 431000}, {0x2FA, 47.9},   {0x340, 231.5},
};
