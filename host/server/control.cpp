/*
 * Takes one JSON message from a page or a display, finds its type in a fixed table, checks that
 * this sender may send it, and runs its handler against the bench. Field readers throw BadMessage
 * on the first field that does not hold, before the handler changes anything; handle() turns that,
 * or any other exception, into one error reply. Handlers call the hooks themselves (poke,
 * gauges_changed, dim_displays), and handle() calls `changed` after every handler marked as
 * changing the bench.
 */
#include "control.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

#include "bench.h"
#include "page_messages.h"
#include "render.h"
#include "text.h"

namespace panel_host {

namespace {

// A page message that does not hold: answered with an error, nothing done.
struct BadMessage {
  // The text sent back to the page in the error message.
  std::string why;
};

// Caps scenario names, and the message type as it is echoed back in an error.
constexpr std::size_t name_limit = 256;
constexpr const char* display_only = "a display only watches: it sends 'view' with its window, width and height";

// Only a JSON integer passes: 3.0 is refused, as are -1 and 4294967296, while 0 and 4294967295 are
// taken.
uint32_t token_of(const json& m) {
  const auto it = m.find("token");
  if (it == m.end() || !it->is_number_integer() || it->get<int64_t>() < 0 || it->get<int64_t>() > 0xFFFFFFFFll)
    throw BadMessage{"'token' must be a whole number from 0 to 4294967295"};
  return static_cast<uint32_t>(it->get<int64_t>());
}

// With `words`, the strings "nan", "inf" and "-inf" stand for the values JSON cannot write; any
// other string falls through to the error.
double number_of(const json& m, const char* field, bool words) {
  const auto it = m.find(field);
  if (it != m.end() && it->is_number()) return it->get<double>();
  if (words && it != m.end() && it->is_string()) {
    const auto& s = it->get_ref<const std::string&>();
    if (s == "nan") return NAN;
    if (s == "inf") return INFINITY;
    if (s == "-inf") return -INFINITY;
  }
  throw BadMessage{std::string("'") + field + "' must be a number" + (words ? " or \"nan\", \"inf\", \"-inf\"" : "")};
}

// `limit` is in bytes of the UTF-8 text; a missing field and a non-string are both refused.
std::string string_of(const json& m, const char* field, std::size_t limit) {
  const auto it = m.find(field);
  if (it == m.end() || !it->is_string()) throw BadMessage{std::string("'") + field + "' must be a text"};
  const auto& s = it->get_ref<const std::string&>();
  if (s.size() > limit) throw BadMessage{std::string("'") + field + "' is too long"};
  return s;
}

// A whole number from `lo` to `hi`, written as any JSON number.
int whole_of(const json& m, const char* field, long lo, long hi, const char* why) {
  const auto it = m.find(field);
  if (it == m.end() || !it->is_number()) throw BadMessage{why};
  const double v = it->get<double>();
  if (!std::isfinite(v) || v != std::floor(v) || v < lo || v > hi) throw BadMessage{why};
  return static_cast<int>(v);
}

bool bool_of(const json& m, const char* field) {
  const auto it = m.find(field);
  if (it == m.end() || !it->is_boolean()) throw BadMessage{std::string("'") + field + "' must be true or false"};
  return it->get<bool>();
}

// The index must be below gauge_count(); with no gauges loaded, every index is refused.
std::size_t gauge_of(const Bench& bench, const json& m) {
  const auto it = m.find("gauge");
  if (it == m.end() || !it->is_number_integer() || it->get<int64_t>() < 0 ||
      it->get<int64_t>() >= static_cast<int64_t>(bench.gauge_count()))
    throw BadMessage{"'gauge' must name one of the " + std::to_string(bench.gauge_count()) + " gauges (0 up)"};
  return static_cast<std::size_t>(it->get<int64_t>());
}

// Throws when no scenario is loaded, so a handler that calls it first refuses before it touches
// anything.
Playback& playback_of(Bench& bench) {
  if (!bench.playback()) throw BadMessage{"no scenario is loaded"};
  return *bench.playback();
}

// What one message does. Handlers that change the bench say so: a page
// that may only watch is refused them, and every page is sent the state
// after them.
struct Context {
  Bench& bench;
  const ControlHooks& hooks;
  Reply& reply;
  const json& m;
};

// The token is checked before the value is read, so an unknown token is reported even when the
// value is bad; a held value may be NaN or infinite.
void on_set(Context& c) {
  const uint32_t token = token_of(c.m);
  if (!c.bench.settable(token))
    throw BadMessage{"no gauge reads token " + std::to_string(token) + " and the catalogue does not know it"};
  c.bench.variables().held[token] = number_of(c.m, "value", true);
  c.hooks.poke();
}

// Releasing a token that is not held is no error.
void on_release(Context& c) {
  c.bench.variables().held.erase(token_of(c.m));
  c.hooks.poke();
}

void on_release_all(Context& c) {
  c.bench.variables().held.clear();
  c.hooks.poke();
}

// No poke: the clock's poke schedules a cycle only while running, so it would do nothing here.
void on_pause(Context& c) { c.bench.set_running(false); }

void on_run(Context& c) {
  c.bench.set_running(true);
  c.hooks.poke();
}

void on_step(Context& c) { c.hooks.step(); }

void on_rate(Context& c) {
  const double hz = number_of(c.m, "hz", false);
  // Written negated so that NaN fails the test as well.
  if (!(hz >= min_update_rate && hz <= max_update_rate))
    throw BadMessage{"'hz' must be from " + std::to_string(static_cast<int>(min_update_rate)) + " to " +
                     std::to_string(static_cast<int>(max_update_rate))};
  c.bench.set_rate(hz);
  c.hooks.poke();
}

void on_restart(Context& c) {
  c.bench.restart(gauge_of(c.bench, c.m));
  c.hooks.gauges_changed();
}

void on_reload(Context& c) {
  c.bench.reload(gauge_of(c.bench, c.m));
  c.hooks.gauges_changed();
}

void on_scenario(Context& c) {
  const auto it = c.m.find("name");
  // An explicit null drops the scenario; a missing name goes to string_of, which refuses it.
  if (it != c.m.end() && it->is_null()) c.bench.drop_scenario();
  else c.bench.load_scenario_named(string_of(c.m, "name", name_limit));
  c.hooks.poke();
}

void on_open_scenario(Context& c) {
  c.bench.load_scenario_text(string_of(c.m, "text", page_message_limit), string_of(c.m, "name", name_limit));
  c.hooks.poke();
}

void on_play(Context& c) {
  Playback& p = playback_of(c.bench);
  p.playing = true;
  // Playing at or past the end starts again from 0.
  if (p.t >= p.scenario.duration()) c.bench.seek(0);
  c.hooks.poke();
}

void on_stop(Context& c) {
  playback_of(c.bench).playing = false;
  c.hooks.poke();
}

void on_seek(Context& c) {
  // Called only to refuse when no scenario is loaded, before `t` is read.
  playback_of(c.bench);
  const double t = number_of(c.m, "t", false);
  if (!std::isfinite(t) || t < 0) throw BadMessage{"'t' must be a time in seconds, 0 or more"};
  c.bench.seek(t);
  c.hooks.poke();
}

void on_loop(Context& c) { playback_of(c.bench).loop = bool_of(c.m, "on"); }

void on_record(Context& c) {
  // Turning recording on while it records, or off while it does not, does nothing; stopping sends
  // the clip as one binary message, a header with the cycle count and then the recorded data.
  if (bool_of(c.m, "on")) {
    if (!c.bench.recording()) c.bench.start_recording();
  } else if (c.bench.recording()) {
    auto clip = std::make_shared<std::string>(clip_header(static_cast<uint32_t>(c.bench.cycles())));
    clip->append(c.bench.stop_recording());
    c.reply.send_binary(std::move(clip));
  }
}

void on_save_scenario(Context& c) {
  c.reply.send(scenario_file_message(c.bench.save_scenario()));
}

void on_inspect(Context& c) {
  const std::size_t g = gauge_of(c.bench, c.m);
  const double x = number_of(c.m, "x", false), y = number_of(c.m, "y", false);
  // The bound keeps floor() well inside int, and the negated test also refuses NaN.
  if (!(std::abs(x) < 1e6 && std::abs(y) < 1e6)) throw BadMessage{"'x' and 'y' must be pixels of the gauge"};
  const int px = static_cast<int>(std::floor(x)), py = static_cast<int>(std::floor(y));
  c.reply.send(inspected_message(g, px, py, c.bench.inspect(g, px, py), c.bench.cycles()));
}

// Gauges moved in a window's layout view, written into panel.cfg.
void on_save_layout(Context& c) {
  // Every move takes this one window number.
  const auto window = c.m.find("window");
  if (window == c.m.end() || !window->is_number_integer() || window->get<int64_t>() < 0 ||
      window->get<int64_t>() > (1 << 30))
    throw BadMessage{"'window' must be a window's number"};
  const auto gauges = c.m.find("gauges");
  if (gauges == c.m.end() || !gauges->is_array() || gauges->empty() || gauges->size() > 1024)
    throw BadMessage{"'gauges' must list the gauge lines moved (1 to 1024)"};
  std::vector<GaugeMove> moves;
  for (const json& g : *gauges) {
    if (!g.is_object()) throw BadMessage{"each of 'gauges' must be an object"};
    // Key texts longer than 64 bytes are refused.
    GaugeMove move{.window = static_cast<int>(window->get<int64_t>()), .key = string_of(g, "key", 64)};
    // Whole design units, as the page lays them out: a fraction or a
    // negative place is no position the page could have shown.
    for (auto [field, to] : {std::pair{"x", &move.x}, {"y", &move.y}, {"w", &move.w}, {"h", &move.h}}) {
      *to = number_of(g, field, false);
      // Negated so NaN is refused; 12.5 fails the floor test, and -1 or 1e6 fail the range.
      if (!(*to >= 0 && *to < 1e6) || *to != std::floor(*to))
        throw BadMessage{"a gauge's place and size must be whole design units, 0 up and under a million"};
    }
    // Zero passes the loop above, so width and height are checked here for more than 0.
    if (!(move.w > 0 && move.h > 0)) throw BadMessage{"a gauge's 'w' and 'h' must be more than 0"};
    // The first of a key counts, as it does in the file.
    if (std::any_of(moves.begin(), moves.end(), [&](const GaugeMove& m) { return same_ignoring_case(m.key, move.key); }))
      continue;
    moves.push_back(std::move(move));
  }
  c.bench.save_layout(moves);
  c.hooks.gauges_changed();
  // The count sent back is the one after duplicates were dropped.
  c.reply.send(layout_saved_message(window->get<int64_t>(), moves.size()));
}

void on_dim_displays(Context& c) {
  const double b = number_of(c.m, "brightness", false);
  if (!(b >= display_brightness_min && b <= 1))
    throw BadMessage{"'brightness' must be from 0.05 to 1"};
  // With no hook set, the message is taken and nothing is dimmed, though `changed` still follows.
  if (c.hooks.dim_displays) c.hooks.dim_displays(b);
}

// A display's one message; only one whose fields hold is asked of the
// displays (and keeps the display).
void on_view(Context& c) {
  // Each of the three fields is read by whole_of in turn, and the first that fails refuses the
  // whole message with this text.
  constexpr const char* size = "'window' must be a window's number, 'width' and 'height' whole device pixels (1 up)";
  ViewAsk v;
  v.window = whole_of(c.m, "window", 0, 1 << 30, size);
  v.width = whole_of(c.m, "width", 1, 1 << 20, size);
  v.height = whole_of(c.m, "height", 1, 1 << 20, size);
  constexpr const char* turn = "'rotate' must be 0, 90, 180 or 270 (degrees clockwise)";
  // A missing rotate means 0; whole_of admits 0 to 270, and the test below narrows that to four
  // values, so 45 passes whole_of and fails here.
  v.turn = c.m.contains("rotate") ? whole_of(c.m, "rotate", 0, 270, turn) : 0;
  if (v.turn % 90 != 0) throw BadMessage{turn};
  // Reply's default ask_view does nothing; only a display's Reply takes the view on.
  c.reply.ask_view(v);
}

}  // namespace

// `changes` and `display` decide, in handle(), who may send a type; `run` does the work.
struct Control::Handler {
  std::string_view type;
  bool changes;  // refused to a page that may only watch; the state goes out after it
  bool display;  // a display's message, and no page's
  void (*run)(Context&);
};

namespace {
// The last entry, with a null `run`, is skipped by find(), so an empty type never matches.
constexpr std::array<Control::Handler, 22> handlers = {{
    {"set", true, false, on_set},
    {"release", true, false, on_release},
    {"release_all", true, false, on_release_all},
    {"pause", true, false, on_pause},
    {"run", true, false, on_run},
    {"step", true, false, on_step},
    {"rate", true, false, on_rate},
    {"restart", true, false, on_restart},
    {"reload", true, false, on_reload},
    {"scenario", true, false, on_scenario},
    {"open_scenario", true, false, on_open_scenario},
    {"play", true, false, on_play},
    {"stop", true, false, on_stop},
    {"seek", true, false, on_seek},
    {"loop", true, false, on_loop},
    {"record", true, false, on_record},
    // Saving hands out the bench's values: only a page that may drive asks.
    {"save_scenario", true, false, on_save_scenario},
    // Only to the file named on the command line.
    {"save_layout", true, false, on_save_layout},
    // The cockpit's screens are the owner's: a page that may only watch
    // does not darken them.
    {"dim_displays", true, false, on_dim_displays},
    {"inspect", false, false, on_inspect},
    {"view", false, true, on_view},
    {"", false, false, nullptr},
}};
}  // namespace

// A linear scan of the table; the first entry whose type matches is returned.
const Control::Handler* Control::find(std::string_view type) {
  for (const Handler& h : handlers)
    if (h.run != nullptr && h.type == type) return &h;
  return nullptr;
}

void Control::handle(std::string_view text, Sender from, Reply& reply) {
  // Filled in once read, so an error names the message it answers; it stays empty for text that
  // never parsed.
  std::string type;
  const auto refuse = [&](const std::string& why) { reply.send(error_message(why, type)); };
  try {
    if (text.size() > page_message_limit)
      return refuse("a message of " + std::to_string(text.size()) + " bytes (at most " +
                    std::to_string(page_message_limit) + ")");
    // Parsing with exceptions off yields a discarded value for text that is not JSON.
    const json m = json::parse(text, nullptr, false);
    if (m.is_discarded() || !m.is_object()) throw BadMessage{"not a JSON object"};
    const auto t = m.find("type");
    // A display is always answered with what it may send, even when it has sent no type at all.
    if ((t == m.end() || !t->is_string()) && from == Sender::display)
      throw BadMessage{display_only};
    if (t == m.end() || !t->is_string()) throw BadMessage{"no 'type'"};
    // Truncated before it is used, so an error can echo at most name_limit bytes of it.
    type = t->get<std::string>().substr(0, name_limit);
    const Handler* handler = find(type);
    // Displays reach only `view`, and pages never do; an unknown type fails one of these two
    // tests, so `handler` is not null after them.
    if (from == Sender::display && (handler == nullptr || !handler->display))
      throw BadMessage{display_only};
    if (from != Sender::display && (handler == nullptr || handler->display))
      throw BadMessage{"unknown message type '" + type + "'"};
    // Only a driver runs a changing handler; `view` does not change the bench, so a display never
    // fails this test.
    if (handler->changes && from != Sender::driver)
      throw BadMessage{"this page may only watch: open the address serve printed"};
    Context c{bench_, hooks_, reply, m};
    handler->run(c);
    // Reached only when the handler returned without throwing, so a refused message sends no new
    // state.
    if (handler->changes) hooks_.changed();
  } catch (const BadMessage& e) {
    refuse(e.why);
  } catch (const std::bad_alloc&) {
    refuse("out of memory");
  } catch (const std::exception& e) {
    // A scenario that does not read, a clip that cannot be encoded, a
    // file that cannot be read: the page is told, the bench goes on.
    refuse(e.what());
  }
}

}  // namespace panel_host
