// One EICAS update cycle as panel-host runs it on the Linux module: the
// pre-update service (sound library lookup, 54 variable refreshes, power)
// and the 83 elements' callbacks, then the pre-draw service. Also each half
// on its own, to show where the time goes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <utility>

#include "eicas_cruise.h"
#include "gauge_driver.h"
#include "module_file.h"

namespace {

struct Eicas {
  panel_host::ModuleFile file{std::string(ZAZ_MODULE_DIR) + "/Zazader_EICAS.so"};
  panel_host::VariableStore store;
  panel_host::GaugeDriver driver{file.linkage(), file.import_table(), store};

  Eicas() {
    for (auto [token, value] : eicas_cruise) store.set(token, value);
    driver.create();
    driver.cycle();  // past the first draw's forced power-off
    driver.cycle();
  }
  ~Eicas() { driver.destroy(); }
};

Eicas& eicas() {
  static Eicas* e = new Eicas;  // outlives every benchmark; the process ends without unloading
  return *e;
}

void eicas_cycle(benchmark::State& state) {
  panel_host::GaugeDriver& d = eicas().driver;
  for (auto _ : state) {
    d.cycle();
    benchmark::ClobberMemory();
  }
}

void eicas_pre_update(benchmark::State& state) {
  host::GaugeHeader& h = eicas().driver.header();
  for (auto _ : state) {
    h.service_callback(&h, host::service_pre_update, 0);
    benchmark::ClobberMemory();
  }
}

double call(host::ElementHeader* e) {
  switch (e->kind) {
    case host::ElementKind::needle: return reinterpret_cast<host::NeedleElement*>(e)->update(e);
    case host::ElementKind::string: return reinterpret_cast<host::StringElement*>(e)->update(e);
    case host::ElementKind::icon: return reinterpret_cast<host::IconElement*>(e)->update(e);
    case host::ElementKind::slider: {
      auto* s = reinterpret_cast<host::SliderElement*>(e);
      return s->update_x(e) + s->update_y(e);
    }
    case host::ElementKind::moving_image: {
      auto* m = reinterpret_cast<host::MovingImageElement*>(e);
      return m->update_x(e) + m->update_y(e);
    }
    case host::ElementKind::static_image: break;
  }
  return 0.0;
}

void eicas_callbacks(benchmark::State& state) {
  const auto& elements = eicas().driver.elements();
  for (auto _ : state) {
    double sum = 0;
    for (const panel_host::ElementState& s : elements) sum += call(s.record);
    benchmark::DoNotOptimize(sum);
    benchmark::ClobberMemory();
  }
}

BENCHMARK(eicas_cycle)->Name("eicas_cycle/full");
BENCHMARK(eicas_pre_update)->Name("eicas_cycle/pre_update");
BENCHMARK(eicas_callbacks)->Name("eicas_cycle/callbacks");

}  // namespace
