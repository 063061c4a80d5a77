// A copy of a gauge's elements as they stand, that another thread draws
// from while the gauge runs on: the records, each needle's table and each
// string's text are the copy's own. Taken again, it keeps its storage, so
// a renderer made on it stays valid as long as the chain keeps its shape.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "gauge_driver.h"

namespace panel_host {

class ElementCopy {
 public:
  ElementCopy() = default;
  ElementCopy(const ElementCopy&) = delete;
  ElementCopy& operator=(const ElementCopy&) = delete;

  // Copies `from`; false when its chain has another shape (length or kinds)
  // than the last one taken, so that the storage is new and a renderer of
  // the old one must be made again.
  bool take(const std::vector<ElementState>& from);
  const std::vector<ElementState>& elements() const { return elements_; }

 private:
  struct Element {
    std::unique_ptr<unsigned char[]> record;
    std::vector<host::NonLinearity> table;
    std::unique_ptr<std::array<char, host::text_buffer_capacity>> text;
  };
  std::vector<Element> storage_;
  std::vector<ElementState> elements_;
};

}  // namespace panel_host
