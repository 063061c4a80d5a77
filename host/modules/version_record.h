// A module's version record (a VERSION resource: VS_VERSIONINFO).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bytes.h"

namespace panel_host {

struct VersionInfo {
  bool has_fixed_part = false;  // the fields below up to file_subtype
  uint32_t file_version_ms = 0, file_version_ls = 0;
  uint32_t product_version_ms = 0, product_version_ls = 0;
  uint32_t flags_mask = 0, flags = 0, os = 0, file_type = 0, file_subtype = 0;
  // Key and value, UTF-8, in record order, from the first string table.
  std::vector<std::pair<std::string, std::string>> strings;
  std::string string_table;  // that table's key, e.g. "040904b0"
  std::vector<std::pair<uint16_t, uint16_t>> translations;  // language, code page
};

// Throws FormatError on a record that is malformed.
VersionInfo parse_version(std::span<const uint8_t> bytes);

}  // namespace panel_host
