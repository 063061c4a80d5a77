// How many update cycles a second panel-host runs a gauge live: by default
// the panel system's own rate, and within what a person may set it to.
#pragma once

namespace panel_host {

inline constexpr double default_update_rate = 18;
inline constexpr double min_update_rate = 1;
inline constexpr double max_update_rate = 120;

}  // namespace panel_host
