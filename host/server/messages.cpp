/*
 * Builds every JSON message the server sends, as nlohmann ordered_json objects, so keys go out in
 * the order they are written here. bench_message gathers the gauges, the variable catalogue, the
 * display windows and the scenario names into one object, and bench_news adds `displays_at` to it.
 * state_message packs the bench's refreshed values, held tokens and playback, and embeds
 * feed_status when a feed is given. The answers and display messages are small objects of fixed
 * shape, and text_of turns any of them into the string that is sent.
 */
#include "messages.h"

#include "bench.h"
#include "catalogue.h"
#include "live_feed.h"
#include "element_json.h"
#include "text.h"

namespace panel_host {

// An indent of -1 gives the compact one-line form. With error_handler_t::replace, invalid UTF-8
// bytes become U+FFFD instead of throwing type_error, so a bad file name still lets the message
// out; valid non-ASCII text stays as it is, because ensure_ascii is false.
std::string text_of(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// Each gauge's "id" is its index in the bench, so it stays valid only as long as the gauge list
// does not change.
json bench_message(const char* type, const Bench& bench, bool may_drive) {
  json gauges = json::array();
  for (std::size_t i = 0; i < bench.gauge_count(); ++i) {
    const GaugeFacts g = bench.gauge_facts(i);
    // The title falls back to the gauge's own name. The loop does not break, so if several
    // gauge_modules entries share that module name, the last match gives the title.
    std::string title = g.name;
    for (const GaugeInfo& info : gauge_modules)
      if (info.module == title) title = std::string(info.title);
    json tokens = json::array();
    for (uint32_t t : g.tokens) tokens.push_back(t);
    gauges.push_back({{"id", i},
                      {"name", g.name},
                      {"file", g.file},
                      {"title", title},
                      {"width", g.width},
                      {"height", g.height},
                      {"tooltip", g.tooltip},
                      {"status", status_name(g.status)},
                      {"error", g.error},
                      {"loads", g.loads},
                      {"tokens", tokens}});
  }
  // A variable's "gauges" lists the module name of each gauge_modules entry whose id it is read
  // by, in gauge_modules order; it is an empty array when no gauge reads it.
  json variables = json::array();
  for (const Variable& v : catalogue()) {
    json readers = json::array();
    for (const GaugeInfo& info : gauge_modules)
      if (v.read_by(info.id)) readers.push_back(info.module);
    variables.push_back({{"token", v.token},
                         {"key", v.key},
                         {"name", v.name},
                         {"unit", v.unit},
                         {"min", v.min},
                         {"max", v.max},
                         {"section", v.section},
                         {"gauges", readers},
                         {"power", v.power}});
  }
  // The background colour goes out as a three-number array, and each placed gauge carries its
  // module and reason alongside its key, label and rectangle.
  json windows = json::array();
  for (const WindowLayout& w : bench.displays().windows()) {
    json placed = json::array();
    for (const PlacedGauge& g : w.gauges)
      placed.push_back({{"key", g.key}, {"label", g.label}, {"x", g.x}, {"y", g.y}, {"w", g.w}, {"h", g.h},
                        {"gauge", g.module}, {"reason", g.reason}});
    windows.push_back({{"number", w.number},
                       {"title", w.title},
                       {"width", w.width},
                       {"height", w.height},
                       {"background", {w.background[0], w.background[1], w.background[2]}},
                       {"gauges", placed}});
  }
  // "layout_file" is only the file name: "cfg/panel.cfg" goes out as "panel.cfg". It is null when
  // the bench has no panel.
  return {{"type", type},
          {"may_drive", may_drive},
          {"windows", windows},
          // Where a saved layout goes: only the panel.cfg serve was given.
          {"layout_file", bench.panel() ? json(std::filesystem::path(bench.panel()->path).filename().string()) : json(nullptr)},
          {"gauges", gauges},
          {"catalogue", variables},
          {"sections", catalogue_sections()},
          {"scenarios", bench.scenario_names()}};
}

json bench_news(const char* type, const Bench& bench, bool may_drive, const std::string& displays_at) {
  // Builds the full bench message first, then appends "displays_at"; because ordered_json keeps
  // insertion order, it becomes the last key.
  json m = bench_message(type, bench, may_drive);
  m["displays_at"] = displays_at;
  return m;
}

json state_message(const Bench& bench, const LiveFeed* feed) {
  json values = json::object();
  // JSON object keys must be strings, so each token is written in decimal: token 42 becomes the
  // key "42".
  for (const auto& [token, value] : bench.refreshed_values()) values[std::to_string(token)] = json_number(value);
  json held = json::array();
  // Only the held tokens are listed; their values are not sent here.
  for (const auto& [token, value] : bench.variables().held) held.push_back(token);
  // Stays null when nothing is playing back, so the page can tell "no scenario" from an empty one.
  json scenario = nullptr;
  if (const auto& p = bench.playback())
    scenario = {{"name", p->name},
                {"title", p->scenario.title},
                {"duration", p->scenario.duration()},
                {"t", p->t},
                {"playing", p->playing},
                {"loop", p->loop}};
  return {{"type", "state"},
          {"running", bench.running()},
          {"rate", bench.rate()},
          {"cycle", bench.cycles()},
          {"values", values},
          {"held", held},
          {"scenario", scenario},
          {"recording", bench.recording()},
          {"recording_error", bench.recording_error()},
          {"displays_brightness", bench.displays().brightness()},
          {"feed", feed != nullptr ? feed_status(*feed) : json(nullptr)}};
}

json feed_status(const LiveFeed& live) {
  const Feed& f = live.feed();
  // A single `now` is read once and used for age, connected and rate, so the three agree with each
  // other.
  const auto now = LiveFeed::Clock::now();
  const auto age = f.age(now);
  // Stays null when there is no recorder.
  json record = nullptr;
  if (const FlightRecorder* r = live.recorder())
    record = {{"file", r->path()},
              {"data_sets", r->data_sets()},
              {"stopped", r->stopped()},
              {"error", live.record_error()}};
  // "peer" is null for a feed that is not asked for data, since LiveFeed only sets a peer for
  // X-Plane.
  return {{"kind", std::string(f.decoder().kind())},
          {"address", endpoint_text(live.where())},
          {"peer", live.peer() ? json(endpoint_text(*live.peer())) : json(nullptr)},
          {"protocol", f.decoder().name()},
          {"profile", f.profile().title},
          {"connected", f.connected(now)},
          {"rate", f.rate(now)},
          {"age", age ? json(*age) : json(nullptr)},
          {"accepted", f.accepted()},
          {"rejected", f.rejected()},
          {"last_error", f.last_error()},
          {"sender", f.holder()},
          {"tokens", f.tokens()},
          {"record", record}};
}

json error_message(std::string_view message, std::string_view request) {
  return {{"type", "error"}, {"message", message}, {"request", request}};
}

}  // namespace panel_host

namespace panel_host {

json scenario_file_message(const std::string& text) {
  return {{"type", "scenario_file"}, {"name", "bench.toml"}, {"text", text}};
}

// The element stays null when nothing was found at the point. Each source is named from the
// catalogue, or by token_text when the catalogue lacks the token.
json inspected_message(std::size_t gauge, int x, int y, const std::optional<InspectedElement>& found, uint64_t cycle) {
  json element = nullptr;
  if (found) {
    element = element_json(found->index, found->state);
    json sources = json::array();
    for (uint32_t t : found->sources) {
      const Variable* v = find_variable(t);
      sources.push_back({{"token", t}, {"name", v != nullptr ? std::string(v->name) : token_text(t)}});
    }
    element["sources"] = sources;
  }
  return {{"type", "inspected"}, {"gauge", gauge}, {"x", x}, {"y", y}, {"cycle", cycle}, {"element", element}};
}

json layout_saved_message(int64_t window, std::size_t gauges) {
  return {{"type", "layout_saved"}, {"window", window}, {"gauges", gauges}};
}

json display_message(const std::optional<ViewShape>& v, const std::string& feed, double brightness) {
  // Without a view, only the feed and the brightness are sent. With a view, its `turn` goes out as
  // "rotate", and its fit goes out as four numbers: x, y, w, h.
  if (!v) return {{"type", "display"}, {"feed", feed}, {"brightness", brightness}};
  return {{"type", "display"},
          {"window", v->window},
          {"title", v->title},
          {"width", v->width},
          {"height", v->height},
          {"rotate", v->turn},
          {"fit", {v->fit.window.x, v->fit.window.y, v->fit.window.w, v->fit.window.h}},
          {"feed", feed},
          {"brightness", brightness}};
}

// These carry only the one field that changed, under the same "display" type as the full message.
json display_feed_message(const std::string& feed) { return {{"type", "display"}, {"feed", feed}}; }

json display_brightness_message(double brightness) { return {{"type", "display"}, {"brightness", brightness}}; }

json heartbeat_message() { return {{"type", "heartbeat"}}; }

// Windows are listed here only by number, title and size.
json displays_list(const std::vector<std::string>& addresses, const std::vector<WindowLayout>& windows) {
  json origins = json::array();
  for (const std::string& a : addresses) origins.push_back(a);
  json listed = json::array();
  for (const WindowLayout& w : windows)
    listed.push_back({{"number", w.number}, {"title", w.title}, {"width", w.width}, {"height", w.height}});
  return {{"addresses", origins}, {"windows", listed}};
}

}  // namespace panel_host
