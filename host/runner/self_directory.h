// Where panel-host's own files are: the folder of the running program, the
// runners beside it and the modules built next to it.
#pragma once

#include <string>
#include <vector>

namespace panel_host {

// The running program's folder; "." when the system does not say.
std::string self_directory();

// The modules beside panel-host: ../modules from the executable.
std::string default_module_dir();
// The three gauge modules there, as a panel lays them out.
std::vector<std::string> default_panel_modules();

}  // namespace panel_host
