/*
 * Builds the command that runs a module in a separate runner process, and waits for Wine's server
 * to end. A native module gets the gauge-runner beside this executable. A Windows module gets
 * gauge-runner.exe, taken from PANEL_HOST_WIN32_RUNNER or fixed places, run by the wine found on
 * PATH, with the module's absolute path turned into a Z: path with backslashes. When the runner or
 * wine cannot be found, a LoadError names the module.
 */
#include "find_runner.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "child_process.h"
#include "running_gauge.h"
#include "self_directory.h"

namespace panel_host {

namespace {

namespace fs = std::filesystem;

std::optional<std::string> on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  // Without PATH the search falls back to /usr/bin then /bin; the first executable match wins.
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty PATH entry means the current directory.
    const fs::path p = fs::path(dir.empty() ? "." : dir) / program;
    if (::access(p.c_str(), X_OK) == 0) return p.string();
  }
  return std::nullopt;
}

// gauge-runner.exe: where the user named it, else beside panel-host or
// where this build made it.
std::optional<fs::path> windows_runner() {
  const char* named = std::getenv("PANEL_HOST_WIN32_RUNNER");
  std::vector<fs::path> candidates;
  // An empty variable counts as unset.
  if (named != nullptr && *named != '\0') {
    candidates.emplace_back(named);  // the user's word is final
  } else {
    candidates.push_back(fs::path(self_directory()) / "gauge-runner.exe");
#ifdef ZAZ_WIN32_RUNNER
    candidates.emplace_back(ZAZ_WIN32_RUNNER);
#endif
  }
  std::error_code ec;
  for (const auto& p : candidates)
    if (fs::is_regular_file(p, ec)) return fs::absolute(p, ec);
  return std::nullopt;
}

}  // namespace

const char* const wine_packages =
    "install 32-bit Wine: dpkg --add-architecture i386 && apt-get update && apt-get install wine wine32:i386";

ChildCommand child_command(const std::string& path, bool windows_module) {
  std::error_code ec;
  // The runner runs beside the module, so its directory comes from the absolute path.
  const fs::path module = fs::absolute(path, ec);
  ChildCommand c;
  c.directory = module.parent_path().string();
  if (!windows_module) {
    const fs::path runner = fs::path(self_directory()) / "gauge-runner";
    // The native runner must be executable where this program lives; nothing else is searched.
    if (::access(runner.c_str(), X_OK) != 0)
      throw LoadError(path + ": cannot run it apart: " + runner.string() + " is missing (it is built beside panel-host)");
    c.argv = {runner.string(), module.string()};
    return c;
  }
#if !defined(__x86_64__) && !defined(__i386__)
  // Wine runs 32-bit x86 code only on an x86 processor.
  throw LoadError(path + ": a Windows gauge module (.gau) runs only on an x86 machine with 32-bit Wine; "
                  "here, use the Linux modules (.so)");
#endif
  const std::optional<fs::path> runner = windows_runner();
  if (!runner)
    throw LoadError(path + ": a Windows gauge module runs under Wine in panel-host's 32-bit gauge runner, and "
                    "gauge-runner.exe was not found (build it with: cmake --preset win32 && cmake --build --preset "
                    "win32; or name it in PANEL_HOST_WIN32_RUNNER)");
  const auto wine = on_path("wine");
  if (!wine) throw LoadError(path + ": a Windows gauge module runs under Wine, which is not installed (" + wine_packages + ")");
  // Wine sees this machine's root as drive Z:.
  std::string windows_path = "Z:" + module.string();
  for (char& ch : windows_path)
    if (ch == '/') ch = '\\';
  c.argv = {*wine, runner->string(), windows_path};
  c.wine = true;
  // Quiet, and without the add-ons a first start would offer to install.
  if (std::getenv("WINEDEBUG") == nullptr) c.environment.push_back("WINEDEBUG=-all");
  if (std::getenv("WINEDLLOVERRIDES") == nullptr) c.environment.push_back("WINEDLLOVERRIDES=mscoree,mshtml=");
  return c;
}

void wait_for_wine_server(const ChildCommand& command) {
  // wineserver is looked for beside the wine binary, then on PATH; with neither, the wait is a
  // one-second sleep instead.
  fs::path server = fs::path(command.argv.front()).parent_path() / "wineserver";
  if (::access(server.c_str(), X_OK) != 0) {
    const auto found = on_path("wineserver");
    if (!found) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      return;
    }
    server = *found;
  }
  try {
    // wineserver -w waits for the server to end; ended caps that at five seconds, and a failure to
    // start it is ignored.
    ChildProcess wait({server.string(), "-w"}, "", command.environment);
    wait.ended(std::chrono::seconds(5));
  } catch (const std::runtime_error&) {
  }
}

}  // namespace panel_host
