// Reading what a runner in a child process writes: length-prefixed
// messages, each taken as untrusted bytes.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "child_process.h"
#include "resource_set.h"

namespace panel_host {

// Says why the child is given up on: called with the cause ("broke the
// protocol", ...), it throws (GaugeStopped) and never returns.
using ChildFailure = std::function<void(const std::string& cause)>;

// The next whole message the child writes, taken out of `inbox` (what it
// wrote that is not yet taken), reading more until it is in; nothing when
// the deadline comes first. A length out of bounds or the child's output
// closing fails.
std::optional<std::string> next_message(ChildProcess& process, std::string& inbox,
                                        std::chrono::steady_clock::time_point deadline, const ChildFailure& fail);

// The cause when a child said nothing for `timeout`.
std::string silence(std::chrono::milliseconds timeout);

// The last non-empty line a child wrote on its standard error.
std::string last_line(const std::string& text);

// The resources a runner's answer carries, read as untrusted. Throws
// FormatError naming `path` when the runner could not read them; a
// broken answer fails.
ResourceSet resources_answer(const std::string& path, const std::string& answer, const ChildFailure& fail);

}  // namespace panel_host
