// The simulator variables the three gauges refresh, one entry a token: what
// each is called, in which unit the gauge receives it, the range a person
// would move it through for this aircraft, which gauges refresh it and
// where it belongs on the instruments. Everything in panel-host that names
// a variable, gives its unit or a range for it asks here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gauge_modules.h"

namespace panel_host {

struct Variable {
  uint32_t token;
  std::string_view key;   // snake_case, a bare TOML key: what scenario files may call it
  std::string_view name;  // for people: "Indicated airspeed"
  std::string_view unit;  // as the gauge receives it: "knots", "°R", "position 0..16384"; empty when unread
  double min, max;        // a slider's ends, as the simulator delivers the value
  uint8_t readers;        // bit 1 << GaugeId for each gauge that refreshes it
  std::string_view section;
  bool power;  // the instruments' electrical power: a switch, not a slider

  bool read_by(GaugeId g) const { return (readers >> static_cast<unsigned>(g)) & 1u; }
};

// Every variable, grouped by section in the order the sections are shown.
std::span<const Variable> catalogue();

// The sections in the order the catalogue lists them.
std::vector<std::string_view> catalogue_sections();

// Null when the catalogue has no such token or key.
const Variable* find_variable(uint32_t token);
const Variable* find_variable(std::string_view key);

// The key a mistyped name most likely meant; empty when none is close.
std::string_view nearest_key(std::string_view word);

// The token of a variable named as scenarios, feeds and profiles name
// them: by token ("0x3D", "61") or by catalogue key. Nothing when the name
// is neither; then `hint` says "; did you mean 'KEY'?" when a key is close,
// and is empty otherwise.
std::optional<uint32_t> variable_token(std::string_view name, std::string& hint);

// The instruments' electrical power: the variable the catalogue flags.
uint32_t power_token();

}  // namespace panel_host
