// The resources of a Windows module file: the type, name and language tree
// of its PE resource section.
#pragma once

#include <cstdint>
#include <span>

#include "bytes.h"
#include "resource_set.h"

namespace panel_host {

// The resources of a PE32 or PE32+ image file (not a mapped image).
ResourceSet read_pe_resources(std::span<const uint8_t> file);

}  // namespace panel_host
