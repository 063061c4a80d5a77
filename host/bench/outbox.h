// What the bench hands the server: each gauge's changed parts, whether
// what the pages are told of the gauges changed, a new layout, and the
// displays' finished frames. The bench fills it as it cycles; the server
// drains it and fans it out, and writes nothing back into the bench.
#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "damage.h"

namespace panel_host {

// Parts of a gauge's picture changed since the server last took them.
struct GaugeParts {
  std::size_t gauge = 0;
  Damage parts;
};

// Parts of a view's picture (or all of it), with their message encoded
// once for every display that shows the view.
struct ViewParts {
  int view = 0;
  Damage parts;
  std::shared_ptr<const std::string> message;
};

// A displays' job done.
struct DisplaysDone {
  std::vector<ViewParts> changed;  // each view's changed parts
  std::vector<ViewParts> wholes;   // the whole pictures asked for
  std::exception_ptr error;        // what stopped the job (its views are composed again)
};

// What the server takes after a cycle (or a load, a reload, a change).
struct BenchNews {
  std::vector<GaugeParts> parts;  // by gauge, in order
  bool layout = false;            // the windows were laid out again
  bool gauges = false;            // what pages are told of the gauges or windows changed
};

class Outbox {
 public:
  // The bench's side: parts of gauge `gauge`'s picture changed.
  void add_parts(std::size_t gauge, const Damage& parts);
  // The server's side: every gauge's changed parts, taken out.
  std::vector<GaugeParts> take_parts();

 private:
  std::vector<Damage> parts_;  // by gauge
};

}  // namespace panel_host
