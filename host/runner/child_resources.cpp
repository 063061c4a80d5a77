// A one-off child that only reads a module's resources.
#include <fstream>
#include <memory>

#include "child_gauge.h"
#include "child_reading.h"

namespace panel_host {

// The file check comes first, so an unreadable path is a FormatError before any child starts; the
// native runner's command is used.
ResourceSet resources_in_child(const std::string& path) {
  if (!std::ifstream(path, std::ios::binary)) throw FormatError(path + ": cannot open the file");
  return resources_in_child(path, child_command(path, false));
}

ResourceSet resources_in_child(const std::string& path, const ChildCommand& gauge_command, ChildTimeouts timeouts) {
  if (!std::ifstream(path, std::ios::binary)) throw FormatError(path + ": cannot open the file");
  ChildCommand command = gauge_command;
  // The flag goes just before the last argument, the module: {runner, module} becomes {runner,
  // --resources, module}, and under Wine it lands after gauge-runner.exe.
  command.argv.insert(command.argv.end() - 1, "--resources");
  std::unique_ptr<ChildProcess> process;
  try {
    process = std::make_unique<ChildProcess>(command.argv, command.directory, command.environment);
  } catch (const std::runtime_error& e) {
    throw LoadError(path + ": cannot start its gauge runner (" + e.what() + ")");
  }
  // Takes the child's last standard error line before killing it, so the thrown cause can carry
  // what the child said.
  const ChildFailure stopped = [&](const std::string& cause) {
    std::string message = path + ": " + cause + " while reading its resources";
    const std::string said = last_line(process->error_output());
    process->kill();
    if (!said.empty()) message += " (it said: " + said + ")";
    throw GaugeStopped(message);
  };
  std::string inbox;
  const auto answer = next_message(*process, inbox, std::chrono::steady_clock::now() + timeouts.start, stopped);
  // stopped throws, so *answer below is only reached when a message came within timeouts.start.
  if (!answer) stopped(silence(timeouts.start));
  return resources_answer(path, *answer, stopped);
}

}  // namespace panel_host
