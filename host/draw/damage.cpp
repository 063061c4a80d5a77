/*
 * Works out which parts of a picture to draw again and to send. ElementTracker compares each
 * element's drawn state, as a byte signature, with its last one, and turns the elements that
 * changed into boxes of their old and new areas. ChangeLog keeps these by generation, so a picture
 * drawn at one generation can gather everything that changed up to another. pixel_rects scales
 * such boxes to a picture's pixels and joins them where that costs little. Damage gathers changed
 * areas as one span of columns for each band of rows, plus rectangles, and gives them back as
 * rectangles within a picture.
 */
#include "damage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "zaz/convert.h"

#include "render.h"

namespace panel_host {

namespace {

// A part costs its header and an encoder's start beside its pixels: a join
// that adds fewer pixels than this is worth it.
constexpr uint64_t join_slack = 256;

Rect bounding(const Rect& a, const Rect& b) {
  const uint32_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const uint32_t x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
  return {x0, y0, x1 - x0, y1 - y0};
}

// Worked in 64 bits, so a large overlap's area does not overflow.
uint64_t overlap(const Rect& a, const Rect& b) {
  const uint64_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const uint64_t x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  return x1 > x0 && y1 > y0 ? (x1 - x0) * (y1 - y0) : 0;
}

// Whether drawing a and b as their bounding box costs little more than
// drawing what the two cover.
bool pays(const Rect& a, const Rect& b) {
  // Example: {0,0,10,10} and {10,0,10,10} bound 200 ≤ 100 + 100 + 256, so they join; {0,0,10,10}
  // and {100,100,10,10} bound 12100, so they stay apart.
  return bounding(a, b).area() <= a.area() + b.area() - overlap(a, b) + join_slack;
}

}  // namespace

// An element's state as it is drawn: its record's place and bitmap too, in
// case a gauge moves one.
std::string element_state(const ElementState& s) {
  // Any differing byte counts as a change, so each field that affects drawing goes in.
  std::string sig;
  const host::ElementHeader& e = *s.record;
  const int32_t words[] = {static_cast<int32_t>(e.image_flags), static_cast<int32_t>(e.bitmap_id), e.x, e.y,
                           e.offset_x, e.offset_y};
  sig.append(reinterpret_cast<const char*>(words), sizeof words);
  if (e.kind == host::ElementKind::string) {
    const auto& t = reinterpret_cast<const host::StringElement&>(e);
    const uint32_t more[] = {t.box_width, t.box_height, t.text_colour};
    sig.append(reinterpret_cast<const char*>(more), sizeof more);
  }
  // The values go in by their bytes, so they are compared bit for bit.
  for (double v : {s.value, s.value_x, s.value_y}) sig.append(reinterpret_cast<const char*>(&v), sizeof v);
  if (s.text != nullptr) sig.append(s.text, strnlen(s.text, host::text_buffer_capacity) + 1);
  return sig;
}


void add_rect(std::vector<Rect>& rects, Rect r, std::size_t limit) {
  // An empty rectangle adds nothing.
  if (r.w == 0 || r.h == 0) return;
  // A join makes a larger rectangle, which may now pay with another.
  for (bool joined = true; joined;) {
    joined = false;
    // The scan starts over after each join, because the larger rectangle may now pay with one
    // already passed.
    for (std::size_t i = 0; i < rects.size(); ++i)
      if (pays(rects[i], r)) {
        r = bounding(rects[i], r);
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(i));
        joined = true;
        break;
      }
  }
  rects.push_back(r);
  // Past the limit, every rectangle is replaced by one that bounds them all.
  if (rects.size() > limit) {
    Rect all = rects.front();
    for (const Rect& q : rects) all = bounding(all, q);
    rects.assign(1, all);
  }
}

std::vector<Rect> pixel_rects(const std::vector<Box>& boxes, double sx, double sy, int width, int height) {
  std::vector<Rect> out;
  for (const Box& b : boxes) {
    if (b.empty()) continue;
    // Edges are rounded outward with a pixel of margin, then clamped to the picture. Example: x0
    // 2.5 and x1 4.2 at sx 2 give columns 4 to 10.
    const double x0 = std::clamp(std::floor(b.x0 * sx) - 1, 0.0, double(width));
    const double y0 = std::clamp(std::floor(b.y0 * sy) - 1, 0.0, double(height));
    const double x1 = std::clamp(std::ceil(b.x1 * sx) + 1, 0.0, double(width));
    const double y1 = std::clamp(std::ceil(b.y1 * sy) + 1, 0.0, double(height));
    if (!(x1 > x0 && y1 > y0)) continue;
    // Whole numbers from 0 to the picture's side: exact as ints.
    add_rect(out, {static_cast<uint32_t>(frame::truncate_to_int32(x0)), static_cast<uint32_t>(frame::truncate_to_int32(y0)),
                   static_cast<uint32_t>(frame::truncate_to_int32(x1 - x0)), static_cast<uint32_t>(frame::truncate_to_int32(y1 - y0))});
  }
  return out;
}

GaugeChange ElementTracker::take(GaugeRenderer& renderer, const std::vector<ElementState>& elements) {
  GaugeChange change;
  // A new number of elements makes every element new and the whole picture changed.
  const bool fresh = signatures_.size() != elements.size();
  if (fresh) {
    signatures_.assign(elements.size(), std::string());
    areas_.assign(elements.size(), Box{});
    change.all = true;
  }
  for (std::size_t i = 0; i < elements.size(); ++i) {
    std::string sig = element_state(elements[i]);
    // An unchanged signature keeps its area; its renderer is not asked again.
    if (!fresh && sig == signatures_[i]) continue;
    signatures_[i] = std::move(sig);
    const std::optional<Box> now = renderer.area(i);
    if (!now) {
      // Unknown now: the next change of it is drawn whole too.
      change.all = true;
      areas_[i] = Box{0, 0, double(renderer.width()), double(renderer.height())};
      continue;
    }
    // Both the old and the new area go in: the place the element left and the place it now shows.
    if (!change.all) {
      if (!areas_[i].empty()) change.boxes.push_back(areas_[i]);
      if (!now->empty() && !(*now == areas_[i])) change.boxes.push_back(*now);
    }
    areas_[i] = *now;
  }
  // When everything is drawn, the boxes are of no use.
  if (change.all) change.boxes.clear();
  return change;
}

void ChangeLog::add(uint64_t generation, GaugeChange change) {
  // The oldest entries go, so at most depth entries are kept.
  entries_.emplace_back(generation, std::move(change));
  while (entries_.size() > depth) entries_.pop_front();
}

std::optional<std::vector<Box>> ChangeLog::since(uint64_t from, uint64_t to) const {
  std::vector<Box> out;
  // The same generation needs nothing redrawn: an empty list, not nullopt.
  if (from == to) return out;
  if (from > to) return std::nullopt;
  uint64_t want = from + 1;
  for (const auto& [generation, change] : entries_) {
    if (generation < want) continue;
    // A missing generation or a whole-picture change means the picture is drawn whole. Example:
    // with entries 5, 6 and 7, since(4, 7) gathers all three, while since(3, 7) finds 5 where 4
    // was wanted.
    if (generation != want || change.all) return std::nullopt;
    out.insert(out.end(), change.boxes.begin(), change.boxes.end());
    if (generation == to) return out;
    ++want;
  }
  // A `to` past the last entry is not reached either.
  return std::nullopt;
}

void Damage::add_span(uint32_t row, uint32_t begin, uint32_t end) {
  if (begin >= end) return;
  // Each band holds one span, the union of what was added to it.
  const std::size_t band = row / band_rows;
  if (spans_.size() <= band) spans_.resize(band + 1, {0, 0});
  auto& [b, e] = spans_[band];
  // Equal ends mark an empty band; resize fills new bands with {0, 0}.
  if (b == e) {
    b = begin;
    e = end;
  } else {
    b = std::min(b, begin);
    e = std::max(e, end);
  }
}

void Damage::add_all(uint32_t width, uint32_t height) {
  // One row a band is enough, since a span stands for its whole band.
  for (uint32_t row = 0; row < height; row += band_rows) add_span(row, 0, width);
}

void Damage::add(const Damage& other) {
  for (std::size_t band = 0; band < other.spans_.size(); ++band)
    add_span(static_cast<uint32_t>(band * band_rows), other.spans_[band].first, other.spans_[band].second);
  for (const Rect& r : other.rects_) add_rect(r);
}

std::vector<Rect> Damage::rects(uint32_t width, uint32_t height) const {
  std::vector<Rect> out;
  for (std::size_t band = 0; band < spans_.size(); ++band) {
    const uint32_t y = static_cast<uint32_t>(band * band_rows);
    // Spans are cut to the width, and bands below the height are skipped.
    const uint32_t begin = spans_[band].first, end = std::min(spans_[band].second, width);
    if (y >= height || begin >= end) continue;
    // The last band may be cut short by the picture's height.
    const uint32_t h = std::min(band_rows, height - y);
    if (!out.empty()) {
      Rect& last = out.back();
      // A band with the same span as the one just above it extends that rectangle, so a column of
      // equal spans becomes one rectangle.
      if (last.x == begin && last.w == end - begin && last.y + last.h == y) {
        last.h += h;
        continue;
      }
    }
    out.push_back({begin, y, end - begin, h});
  }
  for (const Rect& r : rects_) {
    // Rectangles lying outside the picture are dropped; the others are cut to it.
    if (r.x >= width || r.y >= height) continue;
    out.push_back({r.x, r.y, std::min(r.w, width - r.x), std::min(r.h, height - r.y)});
  }
  return out;
}

}  // namespace panel_host
