// What a display of a gauge costs the server an update cycle, every
// needle moving (the sweep the display figures use): the gauge's elements
// compared, the view composed where they changed, and the changed parts
// encoded once for its displays. One view of the gauge alone, at
// 1920 x 1080 and 3840 x 2160: the EICAS, and the airspeed indicator with
// its tape scrolling.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "damage.h"
#include "displays.h"
#include "eicas_cruise.h"
#include "open_gauge.h"
#include "page_messages.h"
#include "panel_layout.h"
#include "render.h"

namespace {

using namespace panel_host;

const std::string eicas_module = std::string(ZAZ_MODULE_DIR) + "/Zazader_EICAS.so";
const std::string airspeed_module = std::string(ZAZ_MODULE_DIR) + "/Zazader_Airspeed.so";

struct Sweep {
  uint32_t token;
  double from, to;
};
const std::vector<Sweep> eicas_sweep = {
    {0x272u, 20.0, 110.0}, {0x285u, 25.0, 108.0}, {0x277u, 700.0, 2200.0}, {0x28Au, 720.0, 2150.0}, {0x340u, 20.0, 380.0}};
const std::vector<Sweep> airspeed_sweep = {{0x3Du, 90.0, 260.0}};

struct GaugeView {
  GaugeView(const std::string& module, std::vector<Sweep> sweep, int width, int height)
      : sweep(std::move(sweep)),
        gauge(module),
        renderer(gauge.elements(), resources_from_handle(gauge.file().handle()), fonts),
        displays(fonts) {
    for (auto [token, value] : eicas_cruise) gauge.variables().set(token, value);
    gauge.run(1);
    // Window 1 of the layout a bench without a panel.cfg makes: the gauge alone.
    displays.set_windows(default_layout(
        {module}, {LoadedModule{.ok = true, .name = std::filesystem::path(module).stem().string(), .width = renderer.width(), .height = renderer.height()}}));
    view = displays.open(1, width, height);
    cycle(0);
  }
  // One update cycle: the engines swept a step, then what a display is sent.
  std::size_t cycle(int step) {
    const double t = (step % 144) / 144.0;
    for (auto [token, from, to] : sweep)
      gauge.variables().set(token, from + (to - from) * t);
    gauge.run(1);
    GaugeChange change = tracker.take(renderer, gauge.elements());
    if (!change.none()) log.add(++generation, std::move(change));
    displays.update([this](int) { return Displays::Source{&renderer, generation, &log}; }, uint64_t(step));
    Displays::View& v = *displays.view(view);
    if (v.damage.empty()) return 0;
    const std::size_t bytes = panel_host::encoded_frame_message(v.held, uint32_t(step), v.damage).size();
    v.damage.clear();
    return bytes;
  }

  std::vector<Sweep> sweep;
  FontBook fonts;
  HereGauge gauge;
  GaugeRenderer renderer;
  ElementTracker tracker;
  ChangeLog log;
  uint64_t generation = 0;
  Displays displays;
  int view = -1;
};

void display_cycle(benchmark::State& state, const std::string& module, const std::vector<Sweep>& sweep) {
  GaugeView e(module, sweep, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  int step = 0;
  std::size_t bytes = 0;
  for (auto _ : state) bytes += e.cycle(++step);
  state.counters["wire_bytes_per_cycle"] = benchmark::Counter(double(bytes) / double(state.iterations()));
}
void BM_EicasDisplayCycle(benchmark::State& state) { display_cycle(state, eicas_module, eicas_sweep); }
void BM_AirspeedDisplayCycle(benchmark::State& state) { display_cycle(state, airspeed_module, airspeed_sweep); }
// A display's first frame: the whole view encoded.
void BM_EicasWholeView(benchmark::State& state) {
  GaugeView e(eicas_module, eicas_sweep, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const HeldPicture& held = e.displays.view(e.view)->held;
  Damage all;
  all.add_all(held.width(), held.height());
  std::size_t bytes = 0;
  for (auto _ : state) bytes = panel_host::encoded_frame_message(held, 0, all).size();
  state.counters["bytes"] = benchmark::Counter(double(bytes));
  state.counters["Mpx_per_s"] = benchmark::Counter(double(held.width()) * held.height() * double(state.iterations()) / 1e6,
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EicasWholeView)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

BENCHMARK(BM_EicasDisplayCycle)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AirspeedDisplayCycle)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

}  // namespace
