/*
 * Writes a gauge's element records into a hello message, and each cycle's values into a state
 * message, on the child side. On the host side it rebuilds them as MirroredGauge. Per element, the
 * hello carries a common header and then kind-specific fields in a fixed order. describe writes
 * that order and read_head and the read_* helpers read it back, so the two change together.
 * MirroredGauge owns every record, needle table and text buffer its ElementState pointers point
 * into. apply expects the element count and order of the hello it was built from.
 */
#include "description.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>

namespace panel_host {

namespace {

// Views a header as the full record of its kind; meaningful only once e->kind has been checked.
template <class T>
const T& as(const host::ElementHeader* e) {
  return *reinterpret_cast<const T*>(e);
}

// The address every copied update field gets; reaching it aborts the host with a message on
// standard error.
void ZAZ_HOSTAPI copied_callback_called() {
  std::fprintf(stderr, "panel-host: a copied gauge record's callback was called\n");
  std::abort();
}

// Marks an update field the gauge set; never called.
template <class F>
F marker() {
  // One function serves every update type by cast; on the host only whether the field is non-null
  // matters.
  return reinterpret_cast<F>(&copied_callback_called);
}

// On the wire: kind, bitmap, x, y, offsets, both flag words and the source
// count; a needle table entry is two i32 and two f64.
constexpr std::size_t smallest_element_bytes = 9 * sizeof(uint32_t);
// 24 bytes per entry, used to bound the sent entry count by the bytes left in the message.
constexpr std::size_t needle_entry_bytes = 2 * sizeof(int32_t) + 2 * sizeof(double);

}  // namespace

wire::Writer describe(const GaugeDriver& driver) {
  // The fields go out in the order read_head and the read_* helpers read them.
  wire::Writer w(wire::hello);
  w.str(driver.name()).str(driver.tooltip());
  const auto& elements = driver.elements();
  w.u32(static_cast<uint32_t>(elements.size()));
  for (const ElementState& state : elements) {
    const host::ElementHeader* e = state.record;
    w.u32(static_cast<uint32_t>(e->kind)).u32(e->bitmap_id).i32(e->x).i32(e->y).i32(e->offset_x).i32(e->offset_y);
    w.u32(e->image_flags).u32(e->special_flags);
    // The count, then each token, which read_head reads back into head.sources.
    const auto sources = element_sources(e);
    w.u32(static_cast<uint32_t>(sources.size()));
    for (uint32_t t : sources) w.u32(t);
    switch (e->kind) {
      case host::ElementKind::static_image: break;
      case host::ElementKind::needle: {
        const auto& n = as<host::NeedleElement>(e);
        // One entry past the limit is enough for the host to refuse it.
        const uint32_t sent = n.table != nullptr ? std::min(n.table_entries, needle_table_limit + 1) : 0;
        // Both the claimed entry count and the count sent go out, so the host can tell a table cut
        // at the limit from one cut short; with a limit of 256, a 300-entry table sends 257.
        w.u8(n.update != nullptr).u8(n.table != nullptr).u32(n.table_entries).u32(sent);
        for (uint32_t i = 0; i < sent; ++i) w.i32(n.table[i].x).i32(n.table[i].y).f64(n.table[i].value).f64(n.table[i].angle);
        break;
      }
      case host::ElementKind::string: {
        const auto& s = as<host::StringElement>(e);
        // Callbacks go out only as a 0 or 1 byte for whether they are set.
        w.u8(s.update != nullptr).u32(s.box_width).u32(s.box_height);
        w.u32(s.text_colour).u32(s.background_colour).u32(s.highlight_colour);
        // The font name's length is bounded by the array's size, so a name without a terminator is
        // still bounded.
        w.str(s.font_name, sizeof s.font_name).u32(s.font_weight).u32(s.character_set);
        break;
      }
      case host::ElementKind::slider: {
        const auto& s = as<host::SliderElement>(e);
        w.u8(s.update_x != nullptr).u8(s.update_y != nullptr).f64(s.scale_x).f64(s.scale_y);
        break;
      }
      case host::ElementKind::icon: {
        const auto& i = as<host::IconElement>(e);
        w.u8(i.update != nullptr).u32(i.switch_type).u32(i.states);
        break;
      }
      case host::ElementKind::moving_image: {
        const auto& m = as<host::MovingImageElement>(e);
        w.u8(m.update_x != nullptr).u8(m.update_y != nullptr);
        w.f64(m.range_x_first).f64(m.range_x_second).f64(m.range_y_first).f64(m.range_y_second);
        break;
      }
    }
  }
  return w;
}

wire::Writer report(const GaugeDriver& driver, const VariableStore& variables) {
  wire::Writer w(wire::state);
  const auto& elements = driver.elements();
  w.u32(static_cast<uint32_t>(elements.size()));
  for (const ElementState& s : elements) {
    // Per element: flags and the three values, in the order apply reads them.
    w.u32(s.record->image_flags).f64(s.value).f64(s.value_x).f64(s.value_y);
    if (s.record->kind == host::ElementKind::string)
      w.str(s.text, s.text != nullptr ? strnlen(s.text, host::text_buffer_capacity) : 0);
  }
  // Then the tokens the store lists as refreshed.
  w.u32(static_cast<uint32_t>(variables.refreshed().size()));
  for (uint32_t t : variables.refreshed()) w.u32(t);
  return w;
}

namespace {

// What every element sends first: the record of its kind, zeroed, with
// its header filled in, and the tokens it reads.
struct ElementHead {
  // Bytes sized by element_size for the kind, owned here until read_element moves them into
  // records_.
  std::unique_ptr<uint8_t[]> record;
  std::vector<uint32_t> sources;
  host::ElementHeader* header() const { return reinterpret_cast<host::ElementHeader*>(record.get()); }
  // Sources the description lacks read as token 0.
  uint32_t source(std::size_t j) const { return j < sources.size() ? sources[j] : 0u; }
};

ElementHead read_head(wire::Reader& r, uint32_t i) {
  // The kind is range-checked before the cast, so an out-of-range value never becomes an
  // ElementKind.
  const uint32_t kind = r.u32();
  if (kind > static_cast<uint32_t>(host::ElementKind::moving_image))
    throw wire::ProtocolError("element " + std::to_string(i) + " of unknown kind " + std::to_string(kind));
  const auto k = static_cast<host::ElementKind>(kind);
  // make_unique<uint8_t[]> value-initialises, so every field not read stays zero, including
  // callbacks and pointers.
  ElementHead head{std::make_unique<uint8_t[]>(host::element_size(k)), {}};  // zeroed
  host::ElementHeader* e = head.header();
  e->kind = k;
  e->bitmap_id = r.u32();
  e->x = r.i32();
  e->y = r.i32();
  e->offset_x = r.i32();
  e->offset_y = r.i32();
  e->image_flags = r.u32();
  e->special_flags = r.u32();
  // count_of bounds the count by what the message can still hold, before resize allocates for it.
  head.sources.resize(r.count_of(sizeof(uint32_t), "sources"));
  for (uint32_t& t : head.sources) t = r.u32();
  return head;
}

void read_needle(wire::Reader& r, const ElementHead& head, uint32_t i, std::vector<host::NonLinearity>& table) {
  auto* nd = reinterpret_cast<host::NeedleElement*>(head.header());
  nd->source.token = head.source(0);
  if (r.u8()) nd->update = marker<host::UpdateCallback>();
  const bool has_table = r.u8() != 0;
  nd->table_entries = r.u32();
  const uint32_t sent = r.count_of(needle_entry_bytes, "needle table entries");
  // With a table, more entries sent than claimed is refused, and so is fewer unless the sent count
  // is past the limit: claimed 10 and sent 8 fails, claimed 1000 and sent limit+1 passes.
  if (has_table && (sent > nd->table_entries || (sent < nd->table_entries && sent <= needle_table_limit)))
    throw wire::ProtocolError("element " + std::to_string(i) + ": a needle table cut short");
  table.reserve(std::max<uint32_t>(sent, 1));  // never a null table for a gauge that has one
  table.resize(sent);
  for (auto& entry : table) {
    entry.x = r.i32();
    entry.y = r.i32();
    entry.value = r.f64();
    entry.angle = r.f64();
  }
  // Without a table the sent entries are still read, keeping the reader in step, but the record's
  // table stays null.
  if (has_table) nd->table = table.data();
}

// Only string elements have a text buffer, `text`: a long chain of other
// elements costs no text memory.
void read_string(wire::Reader& r, const ElementHead& head, std::array<char, host::text_buffer_capacity>& text) {
  auto* s = reinterpret_cast<host::StringElement*>(head.header());
  // A string element takes up to three sources.
  for (std::size_t j = 0; j < 3; ++j) s->sources[j].token = head.source(j);
  if (r.u8()) s->update = marker<host::UpdateCallback>();
  s->box_width = r.u32();
  s->box_height = r.u32();
  s->text_colour = r.u32();
  s->background_colour = r.u32();
  s->highlight_colour = r.u32();
  const std::string font = r.str();
  // A name shorter than the array ends in the record's zeros; a longer one is cut at the array
  // size.
  std::memcpy(s->font_name, font.data(), std::min(font.size(), sizeof s->font_name));
  s->font_weight = r.u32();
  s->character_set = r.u32();
  // The record points at the caller's buffer, which MirroredGauge keeps in texts_.
  s->text = text.data();
}

void read_slider(wire::Reader& r, const ElementHead& head) {
  auto* s = reinterpret_cast<host::SliderElement*>(head.header());
  s->source_x.token = head.source(0);
  if (r.u8()) s->update_x = marker<host::UpdateCallback>();
  if (r.u8()) s->update_y = marker<host::UpdateCallback>();
  s->scale_x = r.f64();
  s->scale_y = r.f64();
}

void read_icon(wire::Reader& r, const ElementHead& head) {
  auto* ic = reinterpret_cast<host::IconElement*>(head.header());
  ic->source.token = head.source(0);
  if (r.u8()) ic->update = marker<host::UpdateCallback>();
  ic->switch_type = r.u32();
  ic->states = r.u32();
}

void read_moving_image(wire::Reader& r, const ElementHead& head) {
  auto* m = reinterpret_cast<host::MovingImageElement*>(head.header());
  m->source_x.token = head.source(0);
  if (r.u8()) m->update_x = marker<host::UpdateCallback>();
  if (r.u8()) m->update_y = marker<host::UpdateCallback>();
  m->range_x_first = r.f64();
  m->range_x_second = r.f64();
  m->range_y_first = r.f64();
  m->range_y_second = r.f64();
}

}  // namespace

MirroredGauge::MirroredGauge(const std::string& hello) {
  wire::Reader r(hello);
  if (r.kind() != wire::hello) throw wire::ProtocolError("no description of the gauge");
  name_ = r.str();
  tooltip_ = r.str();
  // Every element takes at least its header fields and its source count
  // on the wire: a count the message cannot hold is refused before
  // anything is made for it.
  const uint32_t n = r.count_of(smallest_element_bytes, "elements");
  if (n == 0) throw wire::ProtocolError("a gauge without elements");
  // Sized before reading so read_element can fill slot i of each directly.
  tables_.resize(n);
  texts_.resize(n);
  for (uint32_t i = 0; i < n; ++i) read_element(r, i);
  if (!r.at_end()) throw wire::ProtocolError("a description longer than its gauge");
}

void MirroredGauge::read_element(wire::Reader& r, uint32_t i) {
  ElementHead head = read_head(r, i);
  // Values and text start at their defaults; text is set only for string elements.
  ElementState state{.record = head.header()};
  switch (state.record->kind) {
    case host::ElementKind::static_image: break;
    case host::ElementKind::needle: read_needle(r, head, i, tables_[i]); break;
    case host::ElementKind::string:
      texts_[i] = std::make_unique<std::array<char, host::text_buffer_capacity>>();
      read_string(r, head, *texts_[i]);
      state.text = texts_[i]->data();
      break;
    case host::ElementKind::slider: read_slider(r, head); break;
    case host::ElementKind::icon: read_icon(r, head); break;
    case host::ElementKind::moving_image: read_moving_image(r, head); break;
  }
  // Moving the unique_ptr keeps the bytes where they are, so state.record stays valid in
  // elements_.
  records_.push_back(std::move(head.record));
  elements_.push_back(state);
}

void MirroredGauge::apply(const std::string& message) {
  wire::Reader r(message);
  if (r.kind() != wire::state) throw wire::ProtocolError("no state after an update cycle");
  // The element count must match the hello's, and the elements follow in the same order.
  if (r.u32() != elements_.size()) throw wire::ProtocolError("a state for another number of elements");
  for (std::size_t i = 0; i < elements_.size(); ++i) {
    ElementState& s = elements_[i];
    s.record->image_flags = r.u32();
    s.value = r.f64();
    s.value_x = r.f64();
    s.value_y = r.f64();
    if (s.record->kind == host::ElementKind::string) {
      const std::string text = r.str();
      // Refused at capacity so the copy below, which includes the terminator, fits: a 10-byte text
      // writes 11 bytes.
      if (text.size() >= host::text_buffer_capacity) throw wire::ProtocolError("a text past its buffer");
      std::memcpy(texts_[i]->data(), text.c_str(), text.size() + 1);
    }
  }
  std::set<uint32_t> refreshed;
  for (uint32_t n = r.count_of(sizeof(uint32_t), "refreshed tokens"); n > 0; --n) refreshed.insert(r.u32());
  if (!r.at_end()) throw wire::ProtocolError("a state longer than its gauge");
  // The refreshed set is replaced only after the whole message has been read and checked for
  // trailing bytes.
  refreshed_ = std::move(refreshed);
}

}  // namespace panel_host
