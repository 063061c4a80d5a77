// Finding the runner a module runs in apart: gauge-runner beside
// panel-host for a module of this machine, gauge-runner.exe under 32-bit
// Wine for a Windows one.
#pragma once

#include <string>
#include <vector>

namespace panel_host {

struct ChildCommand {
  std::vector<std::string> argv;         // the runner and the module, as the runner sees it
  std::string directory;                 // where it runs: beside the module
  std::vector<std::string> environment;  // NAME=VALUE added
  bool wine = false;
};

// The command that runs `path` in a child: the native runner beside
// panel-host for a module of this machine, or gauge-runner.exe under Wine
// for a Windows one. Throws LoadError when what it needs is missing.
ChildCommand child_command(const std::string& path, bool windows_module);

// Waits, a few seconds at most, for the Wine server of the command's
// prefix to end (wineserver -w); one kept up for good is left as it is.
void wait_for_wine_server(const ChildCommand& command);

// What to install for 32-bit Wine, as messages say it.
extern const char* const wine_packages;

}  // namespace panel_host
