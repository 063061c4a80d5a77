// The feed profile: what a protocol file's factors and offsets cannot say
// for one aircraft, in TOML (feeds/flightgear/profile.toml is the shipped
// one, and panel-host's built-in default):
//
//   title = "Twin-engine jet"
//   [power]                  # the instruments' power from another chunk
//   from = "battery_volts"   # a chunk's name
//   at_least = 20.0          # 1 from this value up, 0 below (and for NaN)
//   [scale]                  # times a chunk's value, after factor and offset
//   elevator_trim = 0.2618   # radians at full travel
//   [constants]              # variables the simulator does not send
//   maximum_speed = 43520.0  # in the gauges' units, by catalogue key or token
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xml.h"

namespace panel_host {

struct FeedProfile {
  std::string file;
  std::string title;
  struct Power {
    std::string from;
    double at_least = 0;
  };
  std::optional<Power> power;
  std::map<std::string, double> scale;  // by chunk name
  std::map<uint32_t, double> constants;
};

// `own` names tables the caller reads from the same file itself (X-Plane's
// [datarefs]); they are left alone here.
FeedProfile read_profile(const std::string& text, const std::string& file,
                         const std::vector<std::string>& own = {});
FeedProfile load_profile(const std::string& path);

// The shipped protocol file and profile as this panel-host was built with
// them, for when the source tree is not beside it.
std::string_view built_in_protocol();
std::string_view built_in_profile();
// Where the shipped files are: the source tree's feeds/flightgear/ if it is
// still there, else empty.
std::string shipped_feed_file(const std::string& name);

}  // namespace panel_host
