// Where a gauge runs. A Windows module (.gau, .dll) always runs in a
// 32-bit child process under Wine; a module built for this machine runs in
// panel-host's own process unless it is asked to run apart, in a child of
// its own, so that a crash or a hang stops that gauge only.
#pragma once

#include <memory>
#include <string>

#include "running_gauge.h"

namespace panel_host {

enum class Placement { here, child };

// Throws LoadError (or GaugeStopped) with a message naming the file.
std::unique_ptr<RunningGauge> open_gauge(const std::string& path, Placement placement = Placement::here);

// True for a file the Windows loader would take (a PE image), by content.
bool is_windows_module(const std::string& path);

}  // namespace panel_host
