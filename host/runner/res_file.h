// A resource set as the bytes of a Windows .res file: how the runner hands
// a module's resources to panel-host, which reads them back with the same
// untrusted parser it uses for a .res file on disk.
#pragma once

#include <string>

#include "resources.h"

namespace panel_host {

// Throws std::length_error for what a .res file cannot hold (an id past
// 16 bits, data past 4 GiB).
std::string res_file_bytes(const ResourceSet& set);

}  // namespace panel_host
