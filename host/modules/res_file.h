// A Windows .res file: the resources a POSIX module exports as `Resources`.
#pragma once

#include <cstdint>
#include <span>

#include "bytes.h"
#include "resource_set.h"

namespace panel_host {

// Whether the bytes open with the empty entry every 32-bit .res file has.
bool has_res_leading_entry(std::span<const uint8_t> bytes);

// The records of a Windows .res file, without its leading empty entry.
ResourceSet parse_res(std::span<const uint8_t> bytes);

}  // namespace panel_host
