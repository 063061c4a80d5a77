#include "self_directory.h"

#include <filesystem>
#include <optional>

#include "gauge_modules.h"

namespace panel_host {

namespace {

namespace fs = std::filesystem;

std::optional<fs::path> executable() {
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe;
}

}  // namespace

std::string self_directory() {
  const auto exe = executable();
  return exe ? exe->parent_path().string() : std::string(".");
}

std::string default_module_dir() {
  const auto exe = executable();
  return exe ? (exe->parent_path().parent_path() / "modules").string() : std::string("modules");
}

std::vector<std::string> default_panel_modules() {
  const std::string dir = default_module_dir();
  std::vector<std::string> paths;
  for (const GaugeInfo& g : gauge_modules) paths.push_back(dir + "/" + std::string(g.module) + ".so");
  return paths;
}

}  // namespace panel_host
