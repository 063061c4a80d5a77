// Zazader_EICAS: the engine indication and systems display.
#include <array>
#include <cmath>
#include <span>
#include <utility>

#include "zaz/frame.h"
#include "zaz/records.h"
#include "zaz/units.h"

// Written by the flap pointer's callbacks, cleared by the first pre-draw.
int32_t flap_degrees = 0;
int32_t flap_detent = 0;

namespace {

// ------------------------------------------------------------ variables

// The module's variables, a slot each: a slot's number is its place in
// this list, and the service callback refreshes them in this order. Slots
// no element reads are refreshed all the same.
enum Slot : std::size_t {
  itt_left, itt_right, oil_temp_left, oil_temp_right, egt_left, egt_right, oil_pressure_left, oil_pressure_right,
  fuel_total, flow_left, flow_right, unread_0x3d, flap_lever, unread_0x149, unread_0x160, power, unread_0x0,
  unread_0x2ee, n1_left, n1_right, lever_left, lever_right, n2_left, n2_right, unread_0x270, unread_0x283, unread_0x284,
  unread_0x282, tank_left, tank_middle, tank_right, battery_volts, battery_amps, flap_angle, spoiler_left,
  spoiler_lever, spoiler_right, unread_0x15e, unread_0x320, trim_elevator, trim_rudder, trim_aileron, gear_nose,
  gear_left, gear_right, hydraulic_right, amps_right, volts_right, volts_left, hydraulic_left, amps_left, ground_speed,
  unread_0x387, afterburner,
  slot_count,
};

// Each slot's token, with what it is and the unit the simulator hands it in.
constexpr std::pair<Slot, uint32_t> slot_tokens[] = {
    {itt_left, 0x277},            // left ITT, Rankine
    {itt_right, 0x28A},           // right ITT, Rankine
    {oil_temp_left, 0x231},       // left oil temperature, Rankine
    {oil_temp_right, 0x23B},      // right oil temperature, Rankine
    {egt_left, 0x237},            // left EGT, Rankine
    {egt_right, 0x241},           // right EGT, Rankine
    {oil_pressure_left, 0x232},   // left oil pressure, psf
    {oil_pressure_right, 0x23C},  // right oil pressure, psf
    {fuel_total, 0x317},          // total fuel
    {flow_left, 0x27E},           // left fuel flow, pph
    {flow_right, 0x291},          // right fuel flow, pph
    {unread_0x3d, 0x3D},
    {flap_lever, 0x148},          // flap lever, 0..16384
    {unread_0x149, 0x149},
    {unread_0x160, 0x160},
    {power, 0x301},               // power
    {unread_0x0, 0x0},
    {unread_0x2ee, 0x2EE},
    {n1_left, 0x272},             // left N1, percent
    {n1_right, 0x285},            // right N1, percent
    {lever_left, 0x80},           // left lever, 0..16384
    {lever_right, 0xA3},          // right lever, 0..16384
    {n2_left, 0x273},             // left N2, percent
    {n2_right, 0x286},            // right N2, percent
    {unread_0x270, 0x270},
    {unread_0x283, 0x283},
    {unread_0x284, 0x284},
    {unread_0x282, 0x282},
    {tank_left, 0x130},           // left tank, gallons
    {tank_middle, 0x131},         // middle tank, gallons
    {tank_right, 0x12F},          // right tank, gallons
    {battery_volts, 0x2F0},       // battery volts
    {battery_amps, 0x2EF},        // battery amps
    {flap_angle, 0x38B},          // flap angle, degrees
    {spoiler_left, 0x146},        // left spoiler, 0..16384
    {spoiler_lever, 0x145},       // spoiler lever, 0..16384
    {spoiler_right, 0x147},       // right spoiler, 0..16384
    {unread_0x15e, 0x15E},
    {unread_0x320, 0x320},
    {trim_elevator, 0x30F},       // elevator trim, radians
    {trim_rudder, 0x313},         // rudder trim, radians
    {trim_aileron, 0x311},        // aileron trim, radians
    {gear_nose, 0x14C},           // nose gear, 0 up..16384 down
    {gear_left, 0x14D},           // left main gear
    {gear_right, 0x14E},          // right main gear
    {hydraulic_right, 0x2DE},     // right hydraulic pressure, psf
    {amps_right, 0x2FC},          // right generator amps
    {volts_right, 0x2FB},         // right generator volts
    {volts_left, 0x2F9},          // left generator volts
    {hydraulic_left, 0x2DC},      // left hydraulic pressure, psf
    {amps_left, 0x2FA},           // left generator amps
    {ground_speed, 0x340},        // ground speed, m/s
    {unread_0x387, 0x387},
    {afterburner, 0x278},         // both AB legends
};

constexpr std::array<host::ModuleVar, slot_count> module_vars(std::span<const std::pair<Slot, uint32_t>> given) {
  std::array<host::ModuleVar, slot_count> table{};
  std::array<bool, slot_count> seen{};
  for (const auto& [slot, token] : given) {
    if (seen[slot]) throw "a slot is given two tokens";
    seen[slot] = true;
    table[slot].token = token;
  }
  for (bool given_one : seen)
    if (!given_one) throw "a slot is given no token";
  return table;
}

constinit std::array<host::ModuleVar, slot_count> module_var_table = module_vars(slot_tokens);
static_assert(slot_count == 54);

// ---------------------------------------------------------- conversions

double rankine_to_celsius(double v) { return ((v - 459.7) - 32.0) * 0.5556; }

template <Slot S>
double celsius(const host::ElementHeader*) {
  return rankine_to_celsius(frame::slot(S));
}

// Pounds per square foot to pounds per square inch.
template <Slot S>
double psi(const host::ElementHeader*) {
  return frame::slot(S) * 0.00694;
}

// --------------------------------------------------------- engine dials

// N1 and N2, in percent.
template <Slot S>
constexpr frame::Readout percent_text{
    .value = frame::slot_value<S>, .limits = {.low = 0, .high = 110}, .format = "%03.0f"};
template <Slot S>
constexpr frame::Pointer n1_needle{.value = frame::slot_value<S>};
template <Slot S>
constexpr frame::Pointer lever_needle{.value = frame::slot_value<S>, .limits = {.low = 0}};
template <Slot S>
constexpr frame::Readout itt_text{.value = celsius<S>, .limits = {.low = 0, .high = 1100}, .format = "%03.0f"};
template <Slot S>
constexpr frame::Pointer itt_needle{.value = celsius<S>};

// Each needle owns its table: the host writes the angle fields.
struct NeedleTables {
  host::NonLinearity n1_left[2], n1_right[2], lever_left[2], lever_right[2], itt_left[2], itt_right[2];
};
NeedleTables tables = {
    .n1_left = {{128, 101, 0, 0}, {74, 22, 120, 0}},
    .n1_right = {{257, 101, 0, 0}, {203, 21, 120, 0}},
    .lever_left = {{128, 101, 0, 0}, {40, 36, 16384, 0}},
    .lever_right = {{257, 101, 0, 0}, {168, 36, 16384, 0}},
    .itt_left = {{129, 242, 0, 0}, {73, 164, 1000, 0}},
    .itt_right = {{257, 242, 0, 0}, {202, 165, 1000, 0}},
};

// ------------------------------------------------ engine and system rows

template <Slot S>
constexpr frame::Readout egt_text{.value = celsius<S>, .limits = {.low = 0, .high = 999}, .format = "%03.0f"};
template <Slot S>
constexpr frame::Readout oil_temp_text{.value = celsius<S>, .limits = {.low = 0, .high = 99}, .format = "%02.0f"};
template <Slot S>
constexpr frame::Readout oil_pressure_text{.value = psi<S>, .limits = {.low = 0, .high = 99}, .format = "%02.0f"};
template <Slot S>
constexpr frame::Readout generator_text{.value = frame::slot_value<S>, .format = "%04.1f"};
template <Slot S>
constexpr frame::Readout hydraulic_text{.value = psi<S>, .format = "%04.0f"};

// ----------------------------------------------------------------- fuel

double endurance_hours() { return frame::slot(fuel_total) / (frame::slot(flow_left) + frame::slot(flow_right)); }

// Distance per hour of endurance comes from the ground speed in knots
// (nautical miles per hour); kilometres are nautical miles over
// 0.5399568, the nautical miles in one kilometre.
double ground_speed_knots() { return frame::knots_from_metres_per_second(frame::slot(ground_speed)); }

double endurance(const host::ElementHeader*) { return endurance_hours(); }
double range_km(const host::ElementHeader*) { return endurance_hours() * (ground_speed_knots() / 0.5399568); }
double range_nm(const host::ElementHeader*) { return endurance_hours() * ground_speed_knots(); }

template <Slot S>
constexpr frame::Readout flow_text{
    .value = frame::slot_value<S>, .limits = {.low = 0, .high = 99999}, .format = "%05.0f"};
template <Slot S>
constexpr frame::Pointer flow_bar{.value = frame::slot_value<S>, .limits = {.low = 0, .high = 50000}};

constexpr frame::Readout endurance_text{
    .value = endurance,
    .limits = {.low = 0, .high = 99.99, .high_value = frame::to_single(99.99)},  // 99.98999786376953
    .format = "%05.2f"};
constexpr frame::Readout range_km_text{.value = range_km, .limits = {.low = 0, .high = 99999}, .format = "%05.0f"};
constexpr frame::Readout range_nm_text{.value = range_nm, .limits = {.low = 0, .high = 99999}, .format = "%05.0f"};

template <Slot S>
constexpr frame::Readout tank_text{
    .value = frame::slot_value<S>, .limits = {.low = 0, .high = 1500}, .format = "%04.0f"};
template <Slot S>
constexpr frame::Pointer tank_bar{.value = frame::slot_value<S>, .limits = {.low = 0, .high = 1500}};

// ---------------------------------------------- spoilers, flaps, trims

// The lever moves 409.6 units a degree; the readout rounds where the
// pointer truncates, so 4000 reads 10 with the pointer still at 0.
double flap_lever_degrees(const host::ElementHeader*) { return frame::slot(flap_lever) / 409.6; }
// About 273 units a degree, 60 degrees at full travel.
double spoiler_degrees(const host::ElementHeader*) { return frame::slot(spoiler_right) / 273.0; }

constexpr frame::Readout flap_text{.value = flap_lever_degrees, .format = "%02.0f"};
constexpr frame::Readout spoiler_text{.value = spoiler_degrees, .format = "%02.0f"};

template <Slot S>
constexpr frame::Pointer travel{.value = frame::slot_value<S>, .limits = {.low = 0, .high = 16384}};
constexpr frame::Pointer flap_bar{.value = frame::slot_value<flap_angle>, .limits = {.low = 0, .high = 40}};

// The pointer steps between the five marks of the flap scale.
int32_t detent_of(int32_t degrees) {
  if (degrees >= 40) return 40;
  if (degrees >= 30) return 30;
  if (degrees >= 20) return 20;
  if (degrees >= 10) return 10;
  return 0;
}

void update_flap_state() {
  flap_degrees = frame::truncate_to_int32(frame::slot(flap_lever) / 409.6);
  flap_detent = detent_of(flap_degrees);
}

double ZAZ_HOSTAPI flap_pointer_x(host::ElementHeader* e) {
  update_flap_state();
  frame::apply_power_rule(e);
  return frame::own_source_value(e);
}

double ZAZ_HOSTAPI flap_pointer_y(host::ElementHeader* e) {
  update_flap_state();
  frame::apply_power_rule(e);
  return flap_detent;
}

template <Slot S>
double trim_degrees(const host::ElementHeader*) {
  return frame::slot(S) * 57.29578;
}

// A bound past +-99.99 (+-99.9 for the aileron) becomes its single-precision
// neighbour. The lower bound is that single outright: the value compared is
// single precision already, and no single lies between the double bound
// and its nearest single.
constexpr frame::Limits trim_limits{
    .low = frame::to_single(-99.99), .high = 99.99, .high_value = frame::to_single(99.99)};
constexpr frame::Limits aileron_limits{
    .low = frame::to_single(-99.9), .high = 99.9, .high_value = frame::to_single(99.9)};

template <Slot S, const frame::Limits& L>
constexpr frame::SignedTwin trim_text{
    .value = trim_degrees<S>, .limits = L, .positive_format = "+%04.1f", .negative_format = "%05.1f"};
constexpr const frame::SignedTwin& elevator_trim = trim_text<trim_elevator, trim_limits>;
constexpr const frame::SignedTwin& rudder_trim = trim_text<trim_rudder, trim_limits>;
constexpr const frame::SignedTwin& aileron_trim = trim_text<trim_aileron, aileron_limits>;
constexpr bool zero_or_positive = false, negative = true;

// ----------------------------------------------------- gear and battery

enum GearLegend { down = 0, in_transit = 1, up = 2 };

// Up or down only within the last 10 units of travel. A reading that is
// not a number claims neither.
template <Slot S>
double gear_legend(const host::ElementHeader*) {
  const double v = frame::slot(S);
  if (std::isnan(v)) return in_transit;
  if (v <= 9) return up;
  if (v <= 16374) return in_transit;
  return down;
}

template <Slot S>
constexpr frame::Readout battery_text{.value = frame::slot_value<S>, .format = "%5.1f"};

// --------------------------------------------------------------- labels

// A caption's format: its text, a run of spaces and "%.0f", so that the
// printed 0 lands past the box's right edge. caption<"N1", 130> is "N1",
// 130 spaces and "%.0f", as one array of static storage.
template <std::size_t N>
struct Literal {
  char chars[N];
  constexpr Literal(const char (&text)[N]) {
    for (std::size_t i = 0; i < N; ++i) chars[i] = text[i];
  }
};

template <Literal Text, std::size_t Spaces>
constexpr char caption_char(std::size_t i) {
  constexpr std::size_t length = sizeof Text.chars - 1;
  constexpr char conversion[] = "%.0f";
  if (i < length) return Text.chars[i];
  if (i < length + Spaces) return ' ';
  return conversion[i - length - Spaces];
}

template <Literal Text, std::size_t Spaces, std::size_t... I>
constexpr char caption_chars[] = {caption_char<Text, Spaces>(I)...};

template <Literal Text, std::size_t Spaces, std::size_t... I>
constexpr auto& spell_caption(std::index_sequence<I...>) {
  return caption_chars<Text, Spaces, I...>;
}

template <Literal Text, std::size_t Spaces>
constexpr auto& caption = spell_caption<Text, Spaces>(std::make_index_sequence<sizeof Text.chars - 1 + Spaces + 5>{});

// ----------------------------------------------------------------- text

constexpr uint32_t white = 0x00FFFFFF, light_blue = 0x00FF871C;
constexpr int32_t text_edge = 662;  // every box ends two pixels past the display

constexpr frame::StringRow value_text(int32_t x, int32_t y, host::UpdateCallback update, uint32_t weight = 400) {
  return {.x = x, .y = y, .width = static_cast<uint32_t>(text_edge - x), .height = 36, .colour = white,
          .font = "Quartz", .weight = weight, .update = update};
}

constexpr frame::StringRow label_text(int32_t x, int32_t y, host::UpdateCallback update) {
  return {.x = x, .y = y, .width = static_cast<uint32_t>(text_edge - x), .height = 32, .colour = light_blue,
          .font = "Glass Gauge", .weight = 400, .update = update};
}

// ---------------------------------------------------------------- chain

// The element chain in drawing order, one record a line: its type and its
// name. The records (Chain), the order the panel system walks them in and
// each one's index all come from this list.
#define EICAS_CHAIN(X) \
  X(StaticImageElement, background)              \
  X(IconElement, overlay)                        \
  X(StringElement, n1_left_text)                 \
  X(StringElement, n1_right_text)                \
  X(NeedleElement, n1_left_needle)               \
  X(NeedleElement, n1_right_needle)              \
  X(NeedleElement, lever_left_pointer)           \
  X(NeedleElement, lever_right_pointer)          \
  X(StringElement, itt_left_text)                \
  X(StringElement, itt_right_text)               \
  X(NeedleElement, itt_left_needle)              \
  X(NeedleElement, itt_right_needle)             \
  X(StringElement, n2_left_text)                 \
  X(StringElement, n2_right_text)                \
  X(StringElement, egt_left_text)                \
  X(StringElement, egt_right_text)               \
  X(StringElement, oil_temp_left_text)           \
  X(StringElement, oil_temp_right_text)          \
  X(StringElement, oil_pressure_left_text)       \
  X(StringElement, oil_pressure_right_text)      \
  X(StringElement, volts_left_text)              \
  X(StringElement, volts_right_text)             \
  X(StringElement, amps_left_text)               \
  X(StringElement, amps_right_text)              \
  X(StringElement, hydraulic_left_text)          \
  X(StringElement, hydraulic_right_text)         \
  X(StringElement, flow_left_text)               \
  X(StringElement, flow_right_text)              \
  X(MovingImageElement, flow_left_bar)           \
  X(MovingImageElement, flow_right_bar)          \
  X(StringElement, endurance_text)               \
  X(StringElement, range_km_text)                \
  X(StringElement, range_nm_text)                \
  X(StringElement, tank_left_text)               \
  X(StringElement, tank_middle_text)             \
  X(StringElement, tank_right_text)              \
  X(MovingImageElement, tank_left_bar)           \
  X(MovingImageElement, tank_middle_bar)         \
  X(MovingImageElement, tank_right_bar)          \
  X(StringElement, spoiler_text)                 \
  X(SliderElement, spoiler_left_pointer)         \
  X(MovingImageElement, spoiler_left_bar)        \
  X(SliderElement, spoiler_right_pointer)        \
  X(MovingImageElement, spoiler_right_bar)       \
  X(StringElement, flap_text)                    \
  X(SliderElement, flap_pointer)                 \
  X(MovingImageElement, flap_bar)                \
  X(StringElement, elevator_trim_text)           \
  X(StringElement, elevator_trim_negative_text)  \
  X(StringElement, rudder_trim_text)             \
  X(StringElement, rudder_trim_negative_text)    \
  X(StringElement, aileron_trim_text)            \
  X(StringElement, aileron_trim_negative_text)   \
  X(IconElement, gear_left_legend)               \
  X(IconElement, gear_nose_legend)               \
  X(IconElement, gear_right_legend)              \
  X(StringElement, battery_volts_text)           \
  X(StringElement, battery_amps_text)            \
  X(StringElement, n1_label)                     \
  X(StringElement, itt_label)                    \
  X(StringElement, n2_label)                     \
  X(StringElement, egt_label)                    \
  X(StringElement, oil_temp_label)               \
  X(StringElement, oil_pressure_label)           \
  X(StringElement, gen_volts_label)              \
  X(StringElement, gen_amps_label)               \
  X(StringElement, hydraulic_label)              \
  X(StringElement, fuel_flow_label)              \
  X(StringElement, range_label)                  \
  X(StringElement, hr_label)                     \
  X(StringElement, km_label)                     \
  X(StringElement, nm_label)                     \
  X(StringElement, quantity_label)               \
  X(StringElement, spoiler_flaps_label)          \
  X(StringElement, trim_label)                   \
  X(StringElement, elevator_label)               \
  X(StringElement, rudder_label)                 \
  X(StringElement, aileron_label)                \
  X(StringElement, gear_label)                   \
  X(StringElement, battery_volts_label)          \
  X(StringElement, battery_load_label)           \
  X(IconElement, ab_left_legend)                 \
  X(IconElement, ab_right_legend)

struct Chain {
#define EICAS_RECORD(type, name) host::type name;
  EICAS_CHAIN(EICAS_RECORD)
#undef EICAS_RECORD
};
extern Chain chain;

constexpr host::ElementHeader* order[] = {
#define EICAS_HEADER(type, name) &chain.name.header,
    EICAS_CHAIN(EICAS_HEADER)
#undef EICAS_HEADER
};
static_assert(std::size(order) == 83);
constinit frame::ChainLinks<std::size(order)> links = frame::link(order);
constexpr frame::Wiring<std::size(order)> wire{&gauge_header, links};

using frame::label;
using frame::own_value;
using frame::readout;
using frame::signed_twin;
using frame::value_pointer;

constexpr double spoiler_scale = -73.0 / 16384.0;  // 73 pixels up at full travel
constexpr double flap_scale = 1.825;               // 73 pixels down at detent 40

// Gives each record the next place in the chain: designated initializers
// follow Chain's members and run in that order, which is the chain's.
class Next {
 public:
  constexpr host::StaticImageElement static_image(frame::ImageRow r) { return wire.static_image(i_++, r); }
  constexpr host::NeedleElement needle(frame::NeedleRow r) { return wire.needle(i_++, r); }
  constexpr host::StringElement string(frame::StringRow r) { return wire.string(i_++, r); }
  constexpr host::SliderElement slider(frame::SliderRow r) { return wire.slider(i_++, r); }
  constexpr host::IconElement icon(frame::IconRow r) { return wire.icon(i_++, r); }
  constexpr host::MovingImageElement moving_image(frame::MovingImageRow r) { return wire.moving_image(i_++, r); }
  constexpr std::size_t count() const { return i_; }

 private:
  std::size_t i_ = 0;
};

constexpr Chain make_chain() {
  Next next;
  Chain c = {
      .background = next.static_image({.bitmap = 0x3800, .x = 0, .y = 0}),
      .overlay = next.icon({.bitmap = 0x4900, .x = 0, .y = 0, .states = 2, .update = frame::overlay_icon}),

      // Engine dials
      .n1_left_text = next.string(value_text(90, 25, readout<percent_text<n1_left>>)),
      .n1_right_text = next.string(value_text(218, 25, readout<percent_text<n1_right>>)),
      .n1_left_needle = next.needle({.bitmap = 0x6100, .x = 74, .y = 77, .pivot_x = 5, .pivot_y = 5,
                                     .table = tables.n1_left, .update = value_pointer<n1_needle<n1_left>>}),
      .n1_right_needle = next.needle({.bitmap = 0x1400, .x = 203, .y = 77, .pivot_x = 5, .pivot_y = 5,
                                      .table = tables.n1_right, .update = value_pointer<n1_needle<n1_right>>}),
      .lever_left_pointer = next.needle({.bitmap = 0x1600, .x = 74, .y = 77, .pivot_x = 5, .pivot_y = 5,
                                         .table = tables.lever_left,
                                         .update = value_pointer<lever_needle<lever_left>>}),
      .lever_right_pointer = next.needle({.bitmap = 0x1700, .x = 203, .y = 77, .pivot_x = 5, .pivot_y = 5,
                                          .table = tables.lever_right,
                                          .update = value_pointer<lever_needle<lever_right>>}),
      .itt_left_text = next.string(value_text(90, 168, readout<itt_text<itt_left>>)),
      .itt_right_text = next.string(value_text(216, 168, readout<itt_text<itt_right>>)),
      .itt_left_needle = next.needle({.bitmap = 0x1800, .x = 73, .y = 216, .pivot_x = 5, .pivot_y = 5,
                                      .table = tables.itt_left, .update = value_pointer<itt_needle<itt_left>>}),
      .itt_right_needle = next.needle({.bitmap = 0x1900, .x = 202, .y = 216, .pivot_x = 5, .pivot_y = 5,
                                       .table = tables.itt_right, .update = value_pointer<itt_needle<itt_right>>}),

      // Engine and system rows
      .n2_left_text = next.string(value_text(38, 299, readout<percent_text<n2_left>>)),
      .n2_right_text = next.string(value_text(220, 299, readout<percent_text<n2_right>>)),
      .egt_left_text = next.string(value_text(38, 324, readout<egt_text<egt_left>>)),
      .egt_right_text = next.string(value_text(220, 324, readout<egt_text<egt_right>>)),
      .oil_temp_left_text = next.string(value_text(50, 349, readout<oil_temp_text<oil_temp_left>>)),
      .oil_temp_right_text = next.string(value_text(220, 349, readout<oil_temp_text<oil_temp_right>>)),
      .oil_pressure_left_text = next.string(value_text(50, 374, readout<oil_pressure_text<oil_pressure_left>>)),
      .oil_pressure_right_text = next.string(value_text(220, 374, readout<oil_pressure_text<oil_pressure_right>>)),
      .volts_left_text = next.string(value_text(27, 399, readout<generator_text<volts_left>>)),
      .volts_right_text = next.string(value_text(220, 399, readout<generator_text<volts_right>>)),
      .amps_left_text = next.string(value_text(27, 424, readout<generator_text<amps_left>>)),
      .amps_right_text = next.string(value_text(220, 424, readout<generator_text<amps_right>>)),
      .hydraulic_left_text = next.string(value_text(29, 449, readout<hydraulic_text<hydraulic_left>>)),
      .hydraulic_right_text = next.string(value_text(220, 449, readout<hydraulic_text<hydraulic_right>>)),

      // Fuel
      .flow_left_text = next.string(value_text(316, 25, readout<flow_text<flow_left>>)),
      .flow_right_text = next.string(value_text(390, 25, readout<flow_text<flow_right>>)),
      .flow_left_bar = next.moving_image({.bitmap = 0x4200, .x = 349, .y = 56, .y_second = 50000,
                                          .update_x = own_value, .update_y = value_pointer<flow_bar<flow_left>>}),
      .flow_right_bar = next.moving_image({.bitmap = 0x2800, .x = 403, .y = 56, .y_second = 50000,
                                           .update_x = own_value, .update_y = value_pointer<flow_bar<flow_right>>}),
      .endurance_text = next.string(value_text(369, 174, readout<endurance_text>)),
      .range_km_text = next.string(value_text(369, 199, readout<range_km_text>)),
      .range_nm_text = next.string(value_text(369, 224, readout<range_nm_text>)),
      .tank_left_text = next.string(value_text(315, 324, readout<tank_text<tank_left>>)),
      .tank_middle_text = next.string(value_text(356, 299, readout<tank_text<tank_middle>>)),
      .tank_right_text = next.string(value_text(400, 324, readout<tank_text<tank_right>>)),
      .tank_left_bar = next.moving_image({.bitmap = 0x3600, .x = 365, .y = 356, .y_second = 1500,
                                          .update_x = own_value, .update_y = value_pointer<tank_bar<tank_left>>}),
      .tank_middle_bar = next.moving_image({.bitmap = 0x2000, .x = 375, .y = 356, .y_second = 1500,
                                            .update_x = own_value, .update_y = value_pointer<tank_bar<tank_middle>>}),
      .tank_right_bar = next.moving_image({.bitmap = 0x2200, .x = 385, .y = 356, .y_second = 1500,
                                           .update_x = own_value, .update_y = value_pointer<tank_bar<tank_right>>}),

      // Spoilers, flaps and trims
      .spoiler_text = next.string(value_text(529, 25, readout<spoiler_text>)),
      .spoiler_left_pointer = next.slider({.bitmap = 0x3400, .x = 497, .y = 123, .scale_x = 0,
                                           .scale_y = spoiler_scale, .update_x = own_value,
                                           .update_y = value_pointer<travel<spoiler_lever>>}),
      .spoiler_left_bar = next.moving_image({.bitmap = 0x1200, .x = 512, .y = 56, .y_second = 16384,
                                             .update_x = own_value, .update_y = value_pointer<travel<spoiler_left>>}),
      .spoiler_right_pointer = next.slider({.bitmap = 0x3500, .x = 571, .y = 123, .scale_x = 0,
                                            .scale_y = spoiler_scale, .update_x = own_value,
                                            .update_y = value_pointer<travel<spoiler_lever>>}),
      // Starts at 9: the right bar stays dark over the first 9 units.
      .spoiler_right_bar = next.moving_image({.bitmap = 0x2600, .x = 563, .y = 56, .y_first = 9, .y_second = 16384,
                                              .update_x = own_value,
                                              .update_y = value_pointer<travel<spoiler_right>>}),
      .flap_text = next.string(value_text(607, 25, readout<flap_text>)),
      .flap_pointer = next.slider({.bitmap = 0x3200, .x = 594, .y = 50, .scale_x = 0, .scale_y = flap_scale,
                                   .update_x = flap_pointer_x, .update_y = flap_pointer_y}),
      // Runs downward: the flap bar fills from the top.
      .flap_bar = next.moving_image({.bitmap = 0x2400, .x = 608, .y = 56, .y_first = 40, .y_second = 0,
                                     .update_x = own_value, .update_y = value_pointer<flap_bar>}),
      .elevator_trim_text = next.string(value_text(590, 174, signed_twin<elevator_trim, zero_or_positive>, 100)),
      .elevator_trim_negative_text = next.string(value_text(592, 174, signed_twin<elevator_trim, negative>)),
      .rudder_trim_text = next.string(value_text(590, 199, signed_twin<rudder_trim, zero_or_positive>)),
      .rudder_trim_negative_text = next.string(value_text(592, 199, signed_twin<rudder_trim, negative>)),
      .aileron_trim_text = next.string(value_text(590, 224, signed_twin<aileron_trim, zero_or_positive>)),
      .aileron_trim_negative_text = next.string(value_text(592, 224, signed_twin<aileron_trim, negative>)),

      // Gear and battery
      .gear_left_legend = next.icon({.bitmap = 0x6500, .x = 497, .y = 341, .states = 3,
                                     .update = frame::icon_state<gear_legend<gear_left>>}),
      .gear_nose_legend = next.icon({.bitmap = 0x6400, .x = 538, .y = 307, .states = 3,
                                     .update = frame::icon_state<gear_legend<gear_nose>>}),
      .gear_right_legend = next.icon({.bitmap = 0x6600, .x = 580, .y = 341, .states = 3,
                                      .update = frame::icon_state<gear_legend<gear_right>>}),
      .battery_volts_text = next.string(value_text(590, 424, readout<battery_text<battery_volts>>)),
      .battery_amps_text = next.string(value_text(590, 449, readout<battery_text<battery_amps>>)),

      // Labels; 0xB0 is the degree sign of code page 1252
      .n1_label = next.string(label_text(134, 0, label<caption<"N1", 130>>)),
      .itt_label = next.string(label_text(130, 143, label<caption<"ITT", 117>>)),
      .n2_label = next.string(label_text(134, 299, label<caption<"N2", 123>>)),
      .egt_label = next.string(label_text(130, 324, label<caption<"EGT", 124>>)),
      .oil_temp_label = next.string(label_text(118, 349, label<caption<"OIL \xB0" "C", 120>>)),
      .oil_pressure_label = next.string(label_text(116, 374, label<caption<"OIL PR", 112>>)),
      .gen_volts_label = next.string(label_text(102, 399, label<caption<"GEN VOLT", 105>>)),
      .gen_amps_label = next.string(label_text(100, 424, label<caption<"GEN AMPS", 123>>)),
      .hydraulic_label = next.string(label_text(103, 449, label<caption<"HYDR. PR", 139>>)),
      .fuel_flow_label = next.string(label_text(335, 0, label<caption<"FUEL PPH", 69>>)),
      .range_label = next.string(label_text(349, 149, label<caption<"RANGE", 61>>)),
      .hr_label = next.string(label_text(329, 174, label<caption<"HR", 70>>)),
      .km_label = next.string(label_text(329, 199, label<caption<"KM", 74>>)),
      .nm_label = next.string(label_text(329, 224, label<caption<"NM", 81>>)),
      .quantity_label = next.string(label_text(324, 274, label<caption<"QUANT. GAL", 75>>)),
      .spoiler_flaps_label = next.string(label_text(497, 0, label<caption<"SPOILER  FLAPS", 15>>)),
      .trim_label = next.string(label_text(551, 149, label<caption<"TRIM", 31>>)),
      .elevator_label = next.string(label_text(497, 174, label<caption<"ELEV.\xB0", 38>>)),
      .rudder_label = next.string(label_text(497, 199, label<caption<"RUDD.\xB0", 35>>)),
      .aileron_label = next.string(label_text(497, 224, label<caption<"AILER.\xB0", 38>>)),
      .gear_label = next.string(label_text(549, 274, label<caption<"GEAR", 40>>)),
      .battery_volts_label = next.string(label_text(497, 424, label<caption<"BATT V.", 34>>)),
      .battery_load_label = next.string(label_text(497, 449, label<caption<"LOAD A.", 26>>)),

      // AB legends, drawn last
      .ab_left_legend = next.icon({.bitmap = 0x4000, .x = 87, .y = 50, .states = 2,
                                   .update = frame::icon_state<frame::slot_value<afterburner>>}),
      .ab_right_legend = next.icon({.bitmap = 0x3100, .x = 215, .y = 50, .states = 2,
                                    .update = frame::icon_state<frame::slot_value<afterburner>>}),
  };
  // A record left out would move every index after it.
  if (next.count() != std::size(order)) throw "a record of the chain is not made";
  return c;
}

constinit Chain chain = make_chain();

host::ElementHeader* const element_list[] = {&chain.background.header};
constexpr frame::MouseList mouse = frame::mouse_list("EICAS");

int32_t* const first_draw_globals[] = {&flap_degrees, &flap_detent};

}  // namespace

host::GaugeHeader gauge_header = frame::make_gauge_header("Zazader_EICAS", element_list, mouse.data());

const frame::ModuleGauge module_gauge = {
    .variables = module_var_table,
    .power_slot = power,
    .derivation = frame::PowerDerivation::exactly_one,
    .test = frame::PowerTest::equals_one,
    .cleared_at_first_draw = first_draw_globals,
};
