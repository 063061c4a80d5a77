// The live bench's page as built into panel-host, one entry a file, from
// the list in host/CMakeLists.txt.
#pragma once

#include <span>
#include <string_view>

namespace panel_host {

struct PageFile {
  std::string_view path;   // as a request names it, "/app.js"; the page itself is "/index.html"
  std::string_view type;   // its Content-Type
  std::string_view bytes;
};

std::span<const PageFile> page_files();

}  // namespace panel_host
