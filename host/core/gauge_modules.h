// The three gauge modules this project ships, in the order a panel lays
// them out left to right: the one list the command line, the live bench and
// the catalogue name them from.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace panel_host {

enum class GaugeId : uint8_t { eicas, tape, standby };

struct GaugeInfo {
  GaugeId id;
  std::string_view module;  // the module's file name without its extension
  std::string_view title;
};

inline constexpr std::array<GaugeInfo, 3> gauge_modules{{
    {GaugeId::tape, "Zazader_Airspeed", "Airspeed tape"},
    {GaugeId::eicas, "Zazader_EICAS", "EICAS"},
    {GaugeId::standby, "Zazader_BckupAirspeed", "Standby airspeed"},
}};

}  // namespace panel_host
