/*
 * Copies a gauge's element states into storage it owns. Each record is copied byte for byte at the
 * size its kind takes, then the pointers inside it (a needle's table, a string's text) are pointed
 * at copies the Element holds. take() keeps its buffers only when the chain has the same length
 * and kinds as the last one, so pointers into them stay put; otherwise it allocates anew and
 * returns false. elements() hands out the rewritten states, which point into this storage.
 */
#include "element_copy.h"

#include <algorithm>
#include <cstring>

namespace panel_host {

namespace {

// Bytes to copy for a record of each kind; a kind not listed here copies the common header alone.
std::size_t record_size(host::ElementKind kind) {
  switch (kind) {
    case host::ElementKind::static_image: return sizeof(host::StaticImageElement);
    case host::ElementKind::needle: return sizeof(host::NeedleElement);
    case host::ElementKind::string: return sizeof(host::StringElement);
    case host::ElementKind::slider: return sizeof(host::SliderElement);
    case host::ElementKind::icon: return sizeof(host::IconElement);
    case host::ElementKind::moving_image: return sizeof(host::MovingImageElement);
  }
  return sizeof(host::ElementHeader);
}

}  // namespace

bool ElementCopy::take(const std::vector<ElementState>& from) {
  bool same = from.size() == elements_.size();
  // Stops at the first kind that differs; an empty chain after an empty one counts as the same.
  for (std::size_t i = 0; same && i < from.size(); ++i) same = from[i].record->kind == elements_[i].record->kind;
  if (!same) {
    storage_.clear();
    storage_.resize(from.size());
    elements_.assign(from.size(), ElementState{});
    for (std::size_t i = 0; i < from.size(); ++i) {
      // String records also get a text buffer, and its presence is what marks them as strings in
      // the copy loop below.
      storage_[i].record = std::make_unique<unsigned char[]>(record_size(from[i].record->kind));
      if (from[i].record->kind == host::ElementKind::string)
        storage_[i].text = std::make_unique<std::array<char, host::text_buffer_capacity>>();
    }
  }
  for (std::size_t i = 0; i < from.size(); ++i) {
    const ElementState& s = from[i];
    Element& e = storage_[i];
    // The raw copy also carries the record's pointers, which still point into the gauge's memory
    // until they are rewritten below.
    std::memcpy(e.record.get(), s.record, record_size(s.record->kind));
    ElementState& to = elements_[i];
    // Fields not named here take their defaults, so `text` is set again only when the source has
    // text.
    to = {.record = reinterpret_cast<host::ElementHeader*>(e.record.get()),
          .value = s.value,
          .value_x = s.value_x,
          .value_y = s.value_y};
    if (s.record->kind == host::ElementKind::needle) {
      auto* n = reinterpret_cast<host::NeedleElement*>(e.record.get());
      // A table past the limit is refused by whoever draws it, unread.
      const std::size_t entries = n->table != nullptr ? std::min<std::size_t>(n->table_entries, needle_table_limit) : 0;
      e.table.assign(n->table, n->table + entries);
      // A null table stays null; otherwise the record now reads the copy, whose entries are capped
      // at needle_table_limit while table_entries keeps the gauge's count.
      if (n->table != nullptr) n->table = e.table.data();
    }
    if (e.text) {
      auto* t = reinterpret_cast<host::StringElement*>(e.record.get());
      // The record always points at the owned buffer, even when the source has no text; the buffer
      // then keeps what an earlier take() wrote.
      t->text = e.text->data();
      if (s.text != nullptr) {
        // Capped one short of the capacity so the NUL fits: with a capacity of N, longer text
        // keeps its first N−1 bytes.
        const std::size_t length = strnlen(s.text, host::text_buffer_capacity - 1);
        std::memcpy(e.text->data(), s.text, length);
        (*e.text)[length] = '\0';
        to.text = e.text->data();
      }
    }
  }
  // The result is worked out before copying: true means buffers from the last take() were reused.
  return same;
}

}  // namespace panel_host
