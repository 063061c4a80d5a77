// `panel-host resources MODULE [--extract DIR]`: what a module carries.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "resources.h"

namespace panel_host {

// How a module's resources are read: panel-host reads a .so's in a child
// (module_resources); a program that has no runner reads the file.
using ResourceReader = ResourceSet (*)(const std::string& path);

// Lists the module's resources, its bitmaps' sizes and its version record
// on `out`; with `extract_dir`, also writes each bitmap there as a .bmp
// file named by its id (0x2300.bmp). Returns 0, or 2 after telling `err`
// why the module, one of its resources or an output file let it down.
int run_resources(const std::string& module_path, const std::optional<std::string>& extract_dir,
                  std::ostream& out, std::ostream& err, ResourceReader read = resources_of_module_file);

}  // namespace panel_host
