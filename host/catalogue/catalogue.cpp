/*
 * Holds the fixed table of variables the three gauges refresh and answers questions about it: the
 * whole table, its sections in first-seen order, lookup by token or by key, the closest key to a
 * mistyped word, and which variable is the power. Every lookup scans the table in order and
 * returns a pointer or view into it, valid for the program's life since the table is a static
 * constexpr array. variable_token ties these together for names from scenarios and feeds: token
 * form first, then exact key, then a suggestion from nearest_key.
 */
#include "catalogue.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "text.h"

namespace panel_host {

namespace {

// Readers: E the EICAS, T the tape, S the standby dial.
constexpr uint8_t E = 1u << static_cast<unsigned>(GaugeId::eicas);
// Each reader is the bit at its GaugeId, so a row ORs together the gauges that refresh it and
// Variable::read_by shifts the same bit back out.
constexpr uint8_t T = 1u << static_cast<unsigned>(GaugeId::tape);
// An id of 8 or more would shift the bit out of the uint8_t readers field and lose that gauge.
constexpr uint8_t S = 1u << static_cast<unsigned>(GaugeId::standby);

// Rows share these section texts; catalogue_sections lists each one the first time a row carries
// it, so the table's row order sets the order sections are shown.
constexpr std::string_view power = "Power";
constexpr std::string_view speeds = "Airspeed and Mach";
constexpr std::string_view tape = "Airspeed tape";
constexpr std::string_view engines = "Engines and systems";
constexpr std::string_view fuel = "Fuel";
constexpr std::string_view controls = "Flaps, spoilers and trims";
constexpr std::string_view gear = "Gear and battery";
// Tokens refreshed every cycle but drawn by no element still get rows here, so looking them up
// finds an entry rather than null.
constexpr std::string_view unshown = "Refreshed, shown nowhere";

// Shared unit texts keep rows that hold the same kind of value spelled identically.
constexpr std::string_view position = "position 0..16384";
constexpr std::string_view rankine = "°R";
constexpr std::string_view psf = "lb/ft²";
constexpr std::string_view flag = "1 or 0";
constexpr std::string_view none = "";  // refreshed, read by nothing

// Ranges: what this afterburning twin hands over in flight and on the
// ground, wide enough to reach each scale's end where a gauge draws one.
// Temperatures from -40 °C up (400 °R); ITT and EGT to 1000 °C, oil to
// 125 °C; oil pressure to 100 psi, hydraulics to about 3500 psi; tanks and
// flows to the ends of their bars.
constexpr std::array<Variable, 61> table{{
    // token  key                         name                               unit              min      max    read by    section    power
    {0x301, "power",                    "Electrical power",                 "1 on, 0 off",          0,      1, E | T | S, power,    true},

    {0x3D,  "indicated_airspeed",       "Indicated airspeed",               "knots",                0,    700, E | T | S, speeds,   false},
    {0x40,  "mach",                     "Mach number",                      "Mach × 20480",         0,  40960, T | S,     speeds,   false},
    {0x340, "ground_speed",             "Ground speed",                     "m/s",                  0,    400, E | T | S, speeds,   false},

    {0x74,  "selected_speed",           "Selected speed",                   "knots",                0,    700, T | S,     tape,     false},
    {0x73,  "selected_speed_on",        "Selected speed in use",            flag,                   0,      1, T | S,     tape,     false},
    {0x76,  "selected_mach",            "Selected Mach",                    "Mach",                 0,      2, T | S,     tape,     false},
    {0x75,  "selected_mach_on",         "Selected Mach in use",             flag,                   0,      1, T | S,     tape,     false},
    {0x3F,  "maximum_speed",            "Maximum speed",                    "knots × 128",          0,  89600, T | S,     tape,     false},

    {0x272, "left_n1",                  "Left N1",                          "%",                    0,    120, E,         engines,  false},
    {0x285, "right_n1",                 "Right N1",                         "%",                    0,    120, E,         engines,  false},
    {0x80,  "left_throttle",            "Left throttle lever",              position,               0,  16384, E,         engines,  false},
    {0xA3,  "right_throttle",           "Right throttle lever",             position,               0,  16384, E,         engines,  false},
    {0x278, "afterburners",             "Afterburner legends",              "0 white, 1 yellow",    0,      1, E,         engines,  false},
    {0x277, "left_itt",                 "Left ITT",                         rankine,              400,   2300, E,         engines,  false},
    {0x28A, "right_itt",                "Right ITT",                        rankine,              400,   2300, E,         engines,  false},
    {0x273, "left_n2",                  "Left N2",                          "%",                    0,    110, E,         engines,  false},
    {0x286, "right_n2",                 "Right N2",                         "%",                    0,    110, E,         engines,  false},
    {0x237, "left_egt",                 "Left EGT",                         rankine,              400,   2300, E,         engines,  false},
    {0x241, "right_egt",                "Right EGT",                        rankine,              400,   2300, E,         engines,  false},
    {0x231, "left_oil_temperature",     "Left oil temperature",             rankine,              400,    720, E,         engines,  false},
    {0x23B, "right_oil_temperature",    "Right oil temperature",            rankine,              400,    720, E,         engines,  false},
    {0x232, "left_oil_pressure",        "Left oil pressure",                psf,                    0,  14400, E,         engines,  false},
    {0x23C, "right_oil_pressure",       "Right oil pressure",               psf,                    0,  14400, E,         engines,  false},
    {0x2F9, "left_generator_volts",     "Left generator voltage",           "volts",                0,     32, E,         engines,  false},
    {0x2FB, "right_generator_volts",    "Right generator voltage",          "volts",                0,     32, E,         engines,  false},
    {0x2FA, "left_generator_amps",      "Left generator load",              "amps",                 0,    100, E,         engines,  false},
    {0x2FC, "right_generator_amps",     "Right generator load",             "amps",                 0,    100, E,         engines,  false},
    {0x2DC, "left_hydraulic_pressure",  "Left hydraulic pressure",          psf,                    0, 504000, E,         engines,  false},
    {0x2DE, "right_hydraulic_pressure", "Right hydraulic pressure",         psf,                    0, 504000, E,         engines,  false},

    {0x27E, "left_fuel_flow",           "Left fuel flow",                   "lb/h",                 0,  50000, E,         fuel,     false},
    {0x291, "right_fuel_flow",          "Right fuel flow",                  "lb/h",                 0,  50000, E,         fuel,     false},
    {0x317, "total_fuel",               "Total fuel",                       "lb",                   0,  30000, E,         fuel,     false},
    {0x130, "left_tank",                "Left tank quantity",               "gallons",              0,   1500, E,         fuel,     false},
    {0x131, "centre_tank",              "Centre tank quantity",             "gallons",              0,   1500, E,         fuel,     false},
    {0x12F, "right_tank",               "Right tank quantity",              "gallons",              0,   1500, E,         fuel,     false},

    {0x145, "spoiler_lever",            "Spoiler lever",                    position,               0,  16384, E,         controls, false},
    {0x146, "left_spoiler",             "Left spoiler",                     position,               0,  16384, E,         controls, false},
    {0x147, "right_spoiler",            "Right spoiler",                    position,               0,  16384, E,         controls, false},
    {0x148, "flap_lever",               "Flap lever",                       position,               0,  16384, E,         controls, false},
    {0x38B, "flap_angle",               "Flap angle",                       "degrees",              0,     40, E,         controls, false},
    {0x30F, "elevator_trim",            "Elevator trim",                    "radians",           -0.5,    0.5, E,         controls, false},
    {0x313, "rudder_trim",              "Rudder trim",                      "radians",           -0.5,    0.5, E,         controls, false},
    {0x311, "aileron_trim",             "Aileron trim",                     "radians",           -0.5,    0.5, E,         controls, false},

    {0x14C, "nose_gear",                "Nose gear",                        position,               0,  16384, E,         gear,     false},
    {0x14D, "left_gear",                "Left main gear",                   position,               0,  16384, E,         gear,     false},
    {0x14E, "right_gear",               "Right main gear",                  position,               0,  16384, E,         gear,     false},
    {0x2F0, "battery_volts",            "Battery voltage",                  "volts",                0,     32, E,         gear,     false},
    {0x2EF, "battery_amps",             "Battery load",                     "amps",               -50,    100, E,         gear,     false},

    // Refreshed every cycle and read by no element.
    {0x0,   "unused_0x0",               "Unused 0x0 (token 0)",             none,                   0,      1, E,         unshown,  false},
    {0x149, "unused_0x149",             "Unused 0x149",                     none,                   0,      1, E,         unshown,  false},
    {0x15E, "unused_0x15e",             "Unused 0x15E",                     none,                   0,      1, E,         unshown,  false},
    {0x160, "unused_0x160",             "Unused 0x160",                     none,                   0,      1, E,         unshown,  false},
    {0x270, "unused_0x270",             "Unused 0x270",                     none,                   0,      1, E,         unshown,  false},
    {0x282, "unused_0x282",             "Unused 0x282",                     none,                   0,      1, E,         unshown,  false},
    {0x283, "unused_0x283",             "Unused 0x283",                     none,                   0,      1, E,         unshown,  false},
    {0x284, "unused_0x284",             "Unused 0x284",                     none,                   0,      1, E,         unshown,  false},
    {0x2EE, "unused_0x2ee",             "Unused 0x2EE",                     none,                   0,      1, E,         unshown,  false},
    {0x320, "unused_0x320",             "Unused 0x320",                     none,                   0,      1, E,         unshown,  false},
    {0x387, "unused_0x387",             "Unused 0x387",                     none,                   0,      1, E,         unshown,  false},
    {0x331, "unused_0x331",             "Unused 0x331",                     none,                   0,      1, S,         unshown,  false},
}};

}  // namespace

// The span views the static table directly: no copy, rows in table order, grouped by section.
std::span<const Variable> catalogue() { return table; }

std::vector<std::string_view> catalogue_sections() {
  std::vector<std::string_view> out;
  // A row's section is added only when not seen before, so repeats later in the table never
  // reorder the list.
  for (const Variable& v : table)
    if (std::find(out.begin(), out.end(), v.section) == out.end()) out.push_back(v.section);
  return out;
}

// Returns the first row whose token matches. Token 0 has a row of its own, so find_variable(0)
// finds it instead of returning null.
const Variable* find_variable(uint32_t token) {
  for (const Variable& v : table)
    if (v.token == token) return &v;
  return nullptr;
}

// Keys match exactly, case included; other spellings go through nearest_key.
const Variable* find_variable(std::string_view key) {
  for (const Variable& v : table)
    if (v.key == key) return &v;
  return nullptr;
}

std::string_view nearest_key(std::string_view word) {
  // Spelt as people do: any case, with hyphens or spaces.
  std::string w(word);
  // For example 'Left-N1' becomes 'left_n1', already a key. The cast through unsigned char keeps
  // tolower defined for bytes above 127.
  for (char& c : w) c = (c == '-' || c == ' ') ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // An empty word returns the empty view at once, the same answer as nothing being close.
  if (w.empty()) return {};

  std::string_view best;
  // The allowed distance is at most max(2, length/3): words of up to 8 letters may be 2 edits off,
  // and a 12-letter word 4. The +1 lets the test below be a strict less-than.
  std::size_t best_distance = std::max<std::size_t>(2, w.size() / 3) + 1;
  for (const Variable& v : table) {
    const std::size_t d = edit_distance(w, v.key);
    // Strict less-than keeps the earliest row among equally near keys, and each hit lowers the
    // limit so later rows must be nearer still.
    if (d < best_distance) best = v.key, best_distance = d;
  }
  // A close spelling beats any substring match.
  if (!best.empty()) return best;
  // A part of a key ("airspeed", "n1"), or a key with more around it: the
  // shortest key that shares it.
  for (const Variable& v : table) {
    // The typed word found inside a key counts only from two letters up, so a single letter does
    // not match nearly every key.
    const bool part = w.size() >= 2 && v.key.find(w) != std::string_view::npos;
    // Or a whole key found inside the typed word, such as 'left_n1_percent' containing 'left_n1'.
    const bool whole = std::string_view(w).find(v.key) != std::string_view::npos;
    // The shortest matching key wins, the first one on equal length: 'n1' lies in both left_n1 and
    // right_n1, and left_n1 is shorter.
    if ((part || whole) && (best.empty() || v.key.size() < best.size())) best = v.key;
  }
  // Empty when neither pass found a key.
  return best;
}

std::optional<uint32_t> variable_token(std::string_view name, std::string& hint) {
  // Cleared first so a hint left from an earlier call never carries into this one.
  hint.clear();
  // A name that parses as a token is taken as it is, even when no row of the catalogue has that
  // token.
  if (const auto t = parse_token(std::string(name))) return t;
  // Otherwise only an exact key counts.
  if (const Variable* v = find_variable(name)) return v->token;
  // A failed name gets a suggestion only when nearest_key finds one; the hint stays empty
  // otherwise.
  if (const auto near = nearest_key(name); !near.empty()) hint = "; did you mean '" + std::string(near) + "'?";
  return std::nullopt;
}

uint32_t power_token() {
  // A constexpr lambda so the compile-time count below can call it.
  constexpr auto is_power = [](const Variable& v) { return v.power; };
  // Exactly one row carries the power flag, checked at compile time, so find_if below always finds
  // a row and dereferencing its result is defined.
  static_assert(std::count_if(table.begin(), table.end(), is_power) == 1, "one variable is the power");
  return std::find_if(table.begin(), table.end(), is_power)->token;
}

}  // namespace panel_host
