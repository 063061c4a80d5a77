// The views: which window each shows at what size, shared by every page
// that asks the same, within the bounds on pixels.
#include "displays.h"

#include <algorithm>
#include <cmath>

#include "zaz/convert.h"

namespace panel_host {

// Each window gets a fresh backdrop and every open view is marked stale; a view whose window is
// still present gets its fit recomputed for its composed size, while one whose window vanished
// keeps its old fit.
void Displays::set_windows(std::vector<WindowLayout> windows) {
  windows_ = std::move(windows);
  backdrops_.clear();
  for (const WindowLayout& w : windows_) backdrops_.push_back(std::make_unique<WindowBackdrop>(w));
  for (auto& [id, v] : views_) {
    v.stale = true;
    if (const WindowLayout* w = window(v.window)) v.fit = fit_window(*w, v.composed_width(), v.composed_height());
  }
}

const WindowLayout* Displays::window(int number) const {
  for (const WindowLayout& w : windows_)
    if (w.number == number) return &w;
  return nullptr;
}

namespace {

struct Canvas {
  int width, height, turn;
};

// An ask brought within the bounds, as a view is made of it.
Canvas bounded(int width, int height, int turn) {
  // Any turn but a quarter multiple falls back to upright, so a view's turn is always 0, 90, 180
  // or 270.
  if (turn != 90 && turn != 180 && turn != 270) turn = 0;
  width = std::clamp(width, 1, display_side_limit);
  height = std::clamp(height, 1, display_side_limit);
  const double area = static_cast<double>(width) * height;
  // Both sides shrink by the square root of the area ratio, so an area four times the limit halves
  // each side; truncating each side keeps the product at or under the limit.
  if (area > display_pixel_limit) {
    const double shrink = std::sqrt(display_pixel_limit / area);
    width = std::max(1, frame::truncate_to_int32(width * shrink));
    height = std::max(1, frame::truncate_to_int32(height * shrink));
  }
  return {width, height, turn};
}

// A turned view holds its picture a third time, upright: it counts half again.
long cost(long pixels, int turn) { return turn != 0 ? pixels * 3 / 2 : pixels; }

}  // namespace

long Displays::pixels_for(int width, int height, int turn) {
  const Canvas c = bounded(width, height, turn);
  return cost(long{c.width} * c.height, c.turn);
}

long Displays::pixels(int id) const {
  const auto it = views_.find(id);
  return it == views_.end() ? 0 : cost(long{it->second.width} * it->second.height, it->second.turn);
}

int Displays::shown(int number, int width, int height, int turn) const {
  const Canvas c = bounded(width, height, turn);
  for (const auto& [id, v] : views_)
    if (v.window == number && v.width == c.width && v.height == c.height && v.turn == c.turn) return id;
  return -1;
}

int Displays::open(int number, int width, int height, int turn) {
  const WindowLayout* w = window(number);
  if (w == nullptr) return no_window;
  // An identical bounded ask shares the existing view and only bumps its user count, so it never
  // counts against the pixel total.
  if (const int id = shown(number, width, height, turn); id >= 0) {
    ++views_.at(id).users;
    return id;
  }
  const Canvas c = bounded(width, height, turn);
  long total = cost(long{c.width} * c.height, c.turn);
  // The new view's cost is added to every existing view's before the check, so the limit bounds
  // all views together.
  for (const auto& [id, v] : views_) total += cost(long{v.width} * v.height, v.turn);
  if (total > display_total_pixel_limit) return too_many_pixels;
  const int id = next_view_++;
  View& v = views_[id];
  v.window = number;
  v.width = c.width;
  v.height = c.height;
  v.turn = c.turn;
  v.fit = fit_window(*w, v.composed_width(), v.composed_height());
  v.users = 1;
  return id;
}

void Displays::close(int id) {
  const auto it = views_.find(id);
  if (it == views_.end()) return;
  // A view is erased only when its last user closes it; an unknown id is ignored.
  if (--it->second.users <= 0) views_.erase(it);
}

Displays::View* Displays::view(int id) {
  const auto it = views_.find(id);
  return it == views_.end() ? nullptr : &it->second;
}

}  // namespace panel_host
