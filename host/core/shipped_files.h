// Where the files panel-host ships beside itself are: the scenarios and
// the feeds' protocol file and profiles.
#pragma once

#include <string>

namespace panel_host {

// The folder `name` ("scenarios", "feeds") of the source tree for a
// panel-host run from its build tree; for an installed one, of its data
// folder, found from the program's own folder
// (/usr/lib/panel-host/bin -> /usr/share/panel-host), so that an installed
// tree may move as a whole. A program run from anywhere else (a test) gets
// the source tree's.
std::string shipped_directory(const std::string& name);

}  // namespace panel_host
