// One EICAS update cycle as panel-host runs it (the pre-update service and
// the 83 elements' callbacks, then the pre-draw service), on whatever
// module this build loads: Zazader_EICAS.so natively, Zazader_EICAS.gau
// under Wine. Times short batches of cycles by the wall clock (Wine's
// thread CPU times tick in 10 ms) and prints the time per cycle of the
// median batch and of the fastest, the one least disturbed by whatever
// else the machine runs:
//
//   eicas-cycle-timing MODULE [BATCHES] [CYCLES_PER_BATCH]
//   eicas_cycle_ns 2360.5 fastest 2301.2 batches 201 cycles 2000
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>
#include <vector>

#include "../eicas_cruise.h"
#include "gauge_driver.h"
#include "module_file.h"

namespace {

int count_argument(int argc, char** argv, int at, int fallback) {
  if (argc <= at) return fallback;
  const int n = std::atoi(argv[at]);
  return n > 0 ? n : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: eicas-cycle-timing MODULE [BATCHES] [CYCLES_PER_BATCH]\n");
    return 2;
  }
  const int batches = count_argument(argc, argv, 2, 201);
  const int cycles = count_argument(argc, argv, 3, 2000);
  try {
    panel_host::ModuleFile file(argv[1]);
    panel_host::VariableStore store;
    for (const auto& [token, value] : eicas_cruise) store.set(token, value);
    panel_host::GaugeDriver driver(file.linkage(), file.import_table(), store);
    driver.create();
    // Past the first draw's forced power-off, and the caches warm.
    for (int i = 0; i < 10 * cycles; ++i) driver.cycle();

    std::vector<double> per_cycle;
    for (int b = 0; b < batches; ++b) {
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < cycles; ++i) driver.cycle();
      const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
      per_cycle.push_back(took.count() / cycles);
    }
    driver.destroy();
    std::sort(per_cycle.begin(), per_cycle.end());
    std::printf("eicas_cycle_ns %.1f fastest %.1f batches %d cycles %d\n", per_cycle[batches / 2], per_cycle[0],
                batches, cycles);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "eicas-cycle-timing: %s\n", e.what());
    return 2;
  }
}
