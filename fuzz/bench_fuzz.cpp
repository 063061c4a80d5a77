// The live bench driven as pages and a simulator might: any sequence of
// page messages (well formed or not, from pages that may drive or only
// watch), update cycles, finished loads and feed datagrams, over the real
// gauge modules running in their children. What must always hold: nothing
// escapes as an exception, the held tokens stay within what the gauges and
// the catalogue know, every state stays under its bound, every gauge
// is running, starting, or stopped with a reason, and every picture drawn
// again only where elements changed (a gauge's own, a display's window)
// is pixel for pixel the whole redraw.
//
// The modules and their runner come from the native build:
// ZAZ_FUZZ_MODULES (default build/native/modules), and gauge-runner beside
// this program (scripts/fuzz puts it there).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "bench.h"
#include "catalogue.h"
#include "control.h"
#include "feed.h"
#include "messages.h"
#include "readers.h"

namespace {

using namespace panel_host;
namespace fs = std::filesystem;

constexpr const char* target = "bench";

class Sink : public Reply {
 public:
  void send(const json& m) override {
    if (text_of(m).size() > page_message_limit * 4) fuzz::broken(target, "an answer past any bound");
  }
  void send_binary(std::shared_ptr<const std::string>) override {}
};

struct Harness {
  Harness()
      : bench(modules(), root() + "/scenarios"),
        control(bench, ControlHooks{.poke = [] {}, .step = [this] { bench.cycle(); }, .gauges_changed = [] {},
                                    .changed = [this] { check_state(); }}),
        feed(make_feed(root() + "/feeds/flightgear/zazader.xml", root() + "/feeds/flightgear/profile.toml")),
        xplane(make_xplane_feed(root() + "/feeds/xplane/profile.toml")) {}

  static std::string root() {
    const char* r = std::getenv("ZAZ_FUZZ_ROOT");
    return r != nullptr ? r : ".";
  }

  static std::vector<std::string> modules() {
    const char* dir = std::getenv("ZAZ_FUZZ_MODULES");
    const fs::path d = dir != nullptr ? dir : "build/native/modules";
    std::vector<std::string> out;
    for (const char* m : {"Zazader_EICAS.so", "Zazader_Airspeed.so", "Zazader_BckupAirspeed.so"})
      out.push_back((d / m).string());
    return out;
  }

  void check_state() {
    if (text_of(state_message(bench, nullptr)).size() >= state_message_limit)
      fuzz::broken(target, "a state message past its bound");
  }

  void check() {
    bench.displays().settle();
    std::size_t known = catalogue().size();
    for (const BenchGauge& g : bench.gauges()) {
      if (g.loaded.gauge) known += g.loaded.gauge->refreshed_tokens().size();
      if (g.status() == GaugeStatus::stopped && g.error.empty()) fuzz::broken(target, "a gauge stopped without a reason");
    }
    if (bench.variables().held.size() > known) fuzz::broken(target, "held tokens past what anyone knows");
    check_state();
    check_pictures();
  }

  static bool same(const HeldPicture& held, cairo_surface_t* picture) {
    HeldPicture other;
    Damage ignored;
    other.take(picture, ignored);
    return held.width() == other.width() && held.height() == other.height() && held.rgba() == other.rgba();
  }

  // Only while every gauge stands still between cycles: one loading,
  // restarting or stopped midway shows its last picture.
  void check_pictures() {
    for (const BenchGauge& g : bench.gauges())
      if (g.busy || !g.loaded.gauge || !g.loaded.renderer || g.stopped || g.loaded.gauge->cycling()) return;
    for (BenchGauge& g : bench.gauges()) {
      if (g.picture_stale && bench.pictures_wanted()) fuzz::broken(target, "a picture left stale while a page shows it");
      // Nobody shows it: it is drawn again when next wanted.
      if (g.held.empty() || g.picture_stale) continue;
      SurfacePtr whole;
      try {
        whole = g.loaded.renderer->render(1.0);
      } catch (const RenderError&) {
        continue;
      }
      if (!same(g.held, whole.get())) fuzz::broken(target, "a gauge's picture is not its whole redraw");
    }
    Displays& d = bench.displays().all();
    for (const auto& [id, v] : d.views()) {
      const WindowLayout* w = d.window(v.window);
      if (w == nullptr || v.held.empty() || v.stale || !v.pending.empty() || v.drawn.size() != w->gauges.size())
        continue;
      bool current = true;
      for (std::size_t i = 0; i < w->gauges.size(); ++i) {
        const int m = w->gauges[i].module;
        if (m >= 0 && (v.placeholders.at(i) || !bench.displays().shows(m, v.drawn[i])))
          current = false;
      }
      if (!current) continue;
      WindowBackdrop backdrop(*w);
      std::vector<SurfacePtr> keep;
      bool failed = false;
      const SurfacePtr want = draw_window(
          *w, backdrop, v.width, v.height, v.fit,
          [&](int m, int pw, int ph) -> cairo_surface_t* {
            try {
              keep.push_back(bench.gauges().at(static_cast<std::size_t>(m)).loaded.renderer->render(pw, ph));
              return keep.back().get();
            } catch (const RenderError&) {
              failed = true;
              return nullptr;
            }
          },
          fonts);
      if (!failed && !same(v.held, want.get())) fuzz::broken(target, "a display's window is not its whole redraw");
    }
  }

  // Back to a plain bench between inputs: nothing busy, nothing held.
  void settle() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      bench.take_results();
      bool busy = false;
      for (const BenchGauge& g : bench.gauges()) busy = busy || g.busy;
      if (!busy || std::chrono::steady_clock::now() > until) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    bench.variables().held.clear();
    bench.variables().feed.clear();
    bench.drop_scenario();
    if (bench.recording()) bench.stop_recording();
    bench.set_running(true);
    bench.want_pictures(true);
    bench.set_rate(default_update_rate);
    bench.displays().settle();
    for (int view : views) bench.displays().close(view);
    views.clear();
    for (std::size_t i = 0; i < bench.gauges().size(); ++i)
      if (bench.gauges()[i].stopped) bench.reload(i);
  }

  Bench bench;
  FontBook fonts;
  std::vector<int> views;  // displays left open across steps
  Control control;
  Feed feed;
  Feed xplane;
  Sink sink;
};

Harness& harness() {
  static Harness* h = new Harness;  // lives as long as the process: its children too
  return *h;
}

const char* const types[] = {"set",   "release", "release_all", "pause", "run",  "step",   "rate",
                             "restart", "reload", "scenario", "open_scenario", "play", "stop", "seek",
                             "loop",  "record",  "save_scenario", "inspect", "nonsense"};

json any_number(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0: return in.ConsumeFloatingPoint<double>();
    case 1: return in.ConsumeIntegralInRange<int64_t>(-5, 200);
    case 2: return in.PickValueInArray({"nan", "inf", "-inf", "lots"});
    case 3: return nullptr;
    default: return in.ConsumeProbability<double>() * 700;
  }
}

json message(FuzzedDataProvider& in, Harness& h, int& slow) {
  std::string type = in.PickValueInArray(types);
  // Loads spawn processes: a few an input keep each run short.
  if ((type == "restart" || type == "reload") && ++slow > 1) type = "step";
  json m = {{"type", type}};
  const auto cat = catalogue();
  switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0: m["token"] = cat[in.ConsumeIntegralInRange<std::size_t>(0, cat.size() - 1)].token; break;
    case 1: m["token"] = in.ConsumeIntegral<uint32_t>(); break;
    default: m["token"] = any_number(in); break;
  }
  m["value"] = any_number(in);
  m["gauge"] = in.ConsumeIntegralInRange<int>(-1, static_cast<int>(h.bench.gauges().size()));
  m["hz"] = any_number(in);
  m["t"] = any_number(in);
  m["x"] = any_number(in);
  m["y"] = any_number(in);
  m["on"] = in.ConsumeBool();
  const auto names = h.bench.scenario_names();
  if (!names.empty() && in.ConsumeBool()) m["name"] = names[in.ConsumeIntegralInRange<std::size_t>(0, names.size() - 1)];
  else m["name"] = in.ConsumeRandomLengthString(32);
  m["text"] = in.ConsumeRandomLengthString(256);
  return m;
}

}  // namespace

// Fontconfig and cairo keep caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libcairo\nleak:libfreetype\nleak:libpixman\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Harness& h = harness();
  FuzzedDataProvider in(data, size);
  int slow = 0;
  try {
    // A bounded number of steps keeps each run short (a cycle while a clip
    // records encodes a picture).
    for (int step = 0; step < 64 && in.remaining_bytes() > 0; ++step) {
      const bool may_drive = in.ConsumeBool();
      switch (in.ConsumeIntegralInRange(0, 7)) {
        case 0: h.control.handle(text_of(message(in, h, slow)), may_drive, h.sink); break;
        case 1: h.control.handle(in.ConsumeRandomLengthString(512), may_drive, h.sink); break;
        case 2: h.bench.cycle(); break;
        case 3: {
          const std::string datagram = in.ConsumeRandomLengthString(512);
          h.feed.take(datagram, std::chrono::steady_clock::now(), h.bench.variables().feed, "127.0.0.1:5000");
          break;
        }
        case 4: {
          // An X-Plane answer: mostly its own header, then pairs of an
          // index (often one asked for) and a float of any bits.
          std::string datagram = in.ConsumeBool() ? std::string("RREF", 4) : in.ConsumeBytesAsString(4);
          datagram += static_cast<char>(in.ConsumeIntegral<uint8_t>());
          for (int pairs = in.ConsumeIntegralInRange(0, 40); pairs > 0 && in.remaining_bytes() > 0; --pairs) {
            const int32_t index = in.ConsumeBool() ? in.ConsumeIntegralInRange(0, 60) : in.ConsumeIntegral<int32_t>();
            const uint32_t bits = in.ConsumeIntegral<uint32_t>();
            datagram.append(reinterpret_cast<const char*>(&index), 4);
            datagram.append(reinterpret_cast<const char*>(&bits), 4);
          }
          if (in.ConsumeBool()) datagram.resize(datagram.size() - std::min<std::size_t>(datagram.size(), 3));
          h.xplane.take(datagram, std::chrono::steady_clock::now(), h.bench.variables().feed, "127.0.0.1:49000");
          break;
        }
        case 5: {
          // A display looks at some window, at some small size, for a
          // while: the oldest of three goes.
          h.bench.displays().settle();
          Displays& d = h.bench.displays().all();
          const int view = d.open(in.ConsumeIntegralInRange(-1, 4), in.ConsumeIntegralInRange(-5, 300),
                                  in.ConsumeIntegralInRange(-5, 300));
          if (view >= 0) {
            // Views share a budget a cycle: a new one starts within a few.
            for (int i = 0; i < 8 && d.view(view) != nullptr && d.view(view)->held.empty(); ++i) {
              h.bench.cycle();
              h.bench.displays().settle();
            }
            if (d.view(view) == nullptr || d.view(view)->held.empty()) fuzz::broken(target, "an open view without a picture");
            h.views.push_back(view);
            if (h.views.size() > 3) {
              d.close(h.views.front());
              h.views.erase(h.views.begin());
            }
          }
          break;
        }
        case 6: h.bench.want_pictures(in.ConsumeBool()); break;  // the last page goes, or one comes
        default: h.bench.take_results(); break;
      }
      h.check();
    }
    h.settle();
    h.check();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench: an exception escaped: %s\n", e.what());
    std::abort();
  }
  return 0;
}
