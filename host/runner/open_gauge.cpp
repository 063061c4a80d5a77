#include "open_gauge.h"

#include <cstring>
#include <fstream>

#ifndef _WIN32
#include "child_gauge.h"
#endif
#include "pe_image.h"
#include "resources.h"

namespace panel_host {

ResourceSet HereGauge::resources() {
  try {
    return resources_from_handle(file_.handle());
  } catch (const FormatError& e) {
    throw FormatError(file_.path() + ": " + e.what());
  }
}

ResourceSet module_resources(const std::string& path) {
#ifndef _WIN32
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  in.read(magic, 4);
  // An ELF object is the only kind whose resources take loading it.
  if (in.gcount() == 4 && std::memcmp(magic, "\x7F" "ELF", 4) == 0) return resources_in_child(path);
#endif
  // On Windows every module is this machine's own: its file is read as it is.
  return resources_of_module_file(path);
}

bool is_windows_module(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  uint8_t magic[2] = {};
  return in.read(reinterpret_cast<char*>(magic), 2) && has_mz_header(magic);
}

std::unique_ptr<RunningGauge> open_gauge(const std::string& path, Placement placement) {
  if (!std::ifstream(path, std::ios::binary)) throw LoadError(path + ": cannot open the file");
#ifdef _WIN32
  // On Windows every module is this machine's own.
  (void)placement;
#else
  const bool windows = is_windows_module(path);
  if (windows || placement == Placement::child)
    return std::make_unique<ChildGauge>(path, child_command(path, windows));
#endif
  return std::make_unique<HereGauge>(path);
}

}  // namespace panel_host
