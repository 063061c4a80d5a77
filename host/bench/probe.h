// Which tokens move each element of a gauge, for the inspector. The
// records name some; the callbacks read the gauge's variable table, which
// no record names: a copy of the gauge in a child of its own tells by
// moving one variable at a time and watching which elements change.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "running_gauge.h"

namespace panel_host {

// By element; a gauge that cannot be probed gets what its records name.
std::vector<std::set<uint32_t>> probe_sources(const std::string& path, const RunningGauge& gauge);

}  // namespace panel_host
