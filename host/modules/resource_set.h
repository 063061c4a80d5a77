// A module's resources as its readers hand them over, whatever file they
// came from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace panel_host {

inline constexpr uint32_t rt_bitmap = 2;
inline constexpr uint32_t rt_version = 16;

struct Resource {
  uint32_t type = 0;  // 0 when the type is named by `type_name`
  uint32_t id = 0;    // 0 when the resource is named by `name`
  uint16_t language = 0;
  std::vector<uint8_t> data;
  std::string type_name;  // UTF-8; empty for a numeric type
  std::string name;       // UTF-8; empty for a numeric id
};

struct ResourceSet {
  std::vector<Resource> items;  // in file order

  // The first resource with this numeric type and id, or null.
  const Resource* find(uint32_t type, uint32_t id) const {
    for (const Resource& r : items)
      if (r.type == type && r.id == id && r.type_name.empty() && r.name.empty()) return &r;
    return nullptr;
  }
};

}  // namespace panel_host
