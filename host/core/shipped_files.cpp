#include "shipped_files.h"

#include <filesystem>
#include <system_error>

namespace panel_host {

namespace fs = std::filesystem;

std::string shipped_directory(const std::string& name) {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path bin = exe.parent_path();
    // Equivalence, not the text: the build folder may be reached through a link.
    const bool built_here = fs::equivalent(bin, ZAZ_BUILD_BIN_DIR, ec) && !ec;
    const fs::path installed = (bin / ZAZ_DATA_FROM_BIN / name).lexically_normal();
    if (!built_here && fs::is_directory(installed, ec)) return installed.string();
  }
  return (fs::path(ZAZ_SOURCE_DIR) / name).string();
}

}  // namespace panel_host
