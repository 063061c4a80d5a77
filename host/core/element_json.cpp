#include "element_json.h"

#include <cmath>

#include "text.h"

namespace panel_host {

nlohmann::ordered_json json_number(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return v;
}

nlohmann::ordered_json element_json(std::size_t index, const ElementState& s) {
  const host::ElementHeader& e = *s.record;
  nlohmann::ordered_json j = {
      {"index", index},
      {"kind", kind_name(e.kind)},
      {"bitmap", e.kind == host::ElementKind::string ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(e.bitmap_id)},
      {"x", e.x},
      {"y", e.y},
      {"flags", e.image_flags},
      {"hidden", (e.image_flags & host::image_hidden) != 0},
      {"bright", (e.image_flags & host::image_bright) != 0},
  };
  switch (e.kind) {
    case host::ElementKind::needle:
    case host::ElementKind::icon: j["value"] = json_number(s.value); break;
    case host::ElementKind::slider:
    case host::ElementKind::moving_image:
      j["value_x"] = json_number(s.value_x);
      j["value_y"] = json_number(s.value_y);
      break;
    case host::ElementKind::string: j["text"] = cp1252_to_utf8(s.text != nullptr ? s.text : ""); break;
    case host::ElementKind::static_image: break;
  }
  return j;
}

}  // namespace panel_host
