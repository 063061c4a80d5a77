// The display pages' pictures, composed and encoded on a thread of their
// own. However much the displays show, the bench's thread only copies what
// the gauges show now and hands out what is done, so a watcher's 4K
// screens cost the bench's rate nothing and may take a core of their own.
//
// While a job is out the thread owns the displays' pictures. The owner
// reads only what no job changes (the windows, each view's window, size
// and fit); whatever else it wants waits for finish().
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bench_gauges.h"
#include "displays.h"
#include "element_copy.h"
#include "fonts.h"
#include "outbox.h"
#include "worker.h"

namespace panel_host {

class DisplayComposer {
 public:
  DisplayComposer();
  // Waits for the job under way: it is bounded by the displays' budget.
  ~DisplayComposer();
  DisplayComposer(const DisplayComposer&) = delete;
  DisplayComposer& operator=(const DisplayComposer&) = delete;

  Displays& displays() { return *displays_; }
  const Displays& displays() const { return *displays_; }
  bool busy() const { return busy_; }

  // Copies what changed in each gauge since the last job, then on the
  // thread draws it into every view and encodes each view's changed parts
  // once, and the whole picture of each of `wholes`. Not while busy.
  void start(const std::vector<BenchGauge>& gauges, uint64_t cycle, std::set<int> wholes);

  // Called on the thread when a job is done; the owner then calls finish()
  // on its own. Set it before the first start().
  void set_wake(std::function<void()> wake);
  // The job's results, or nothing while it is out (or none was started).
  std::optional<DisplaysDone> finish();
  // The same, waiting for the job to end: for a caller that drives the
  // bench by hand (a fuzz target), never for the server.
  std::optional<DisplaysDone> wait();
  // Whether a view that drew `drawn` of module's copy shows the gauge as it
  // stood at its generation `generation`.
  bool shows(int module, uint64_t drawn, uint64_t generation) const;

 private:
  // A gauge as the thread draws it: a copy of its elements and its own
  // renderer, with generations of its own that count the copies taken.
  struct Mirror {
    int loads = -1;          // the gauge's load it copies
    uint64_t seen = 0;       // the gauge's generation copied
    uint64_t generation = 0;
    bool drawable = false;   // the gauge is there to copy (not loading, not restarting)
    bool renew = false;      // its renderer is to be made again, on the thread
    std::shared_ptr<const ResourceSet> resources;
    ElementCopy elements;
    std::unique_ptr<GaugeRenderer> renderer;
    ChangeLog changes;
  };
  void run(uint64_t cycle, const std::set<int>& wholes);

  // Made and used on the thread only, but for reads the header allows.
  FontBook fonts_;
  std::unique_ptr<Displays> displays_;
  std::vector<std::unique_ptr<Mirror>> mirrors_;
  bool busy_ = false;  // the owner's

  std::mutex mutex_;  // the job's results, handed from the thread
  std::optional<DisplaysDone> done_;
  std::function<void()> wake_;
  Worker worker_;  // last: it goes first, its job done
};

}  // namespace panel_host
