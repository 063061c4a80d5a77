// A Windows .res file: the resources a POSIX module exports as `Resources`,
// and how the gauge runner hands a module's resources to panel-host, which
// reads them back with the same untrusted parser.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "bytes.h"
#include "resource_set.h"

namespace panel_host {

// Whether the bytes open with the empty entry every 32-bit .res file has.
bool has_res_leading_entry(std::span<const uint8_t> bytes);

// The records of a Windows .res file, without its leading empty entry.
ResourceSet parse_res(std::span<const uint8_t> bytes);

// The .res file of a resource set, its leading empty entry first. Throws
// std::length_error for what a .res file cannot hold (an id past 16 bits,
// data past 4 GiB).
std::string res_file_bytes(const ResourceSet& set);

}  // namespace panel_host
