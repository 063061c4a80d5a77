/*
 * Runs the display pages' composing jobs on a worker. start(), on the owner's thread, copies each
 * gauge's changed elements into a mirror. run(), on the worker, rebuilds renderers, updates the
 * displays, encodes the changed and the whole pictures, stores the result under the mutex and then
 * calls the wake. finish() takes that result and clears busy, so the next start() is accepted only
 * after the owner has collected the last job.
 */
#include "display_composer.h"

#include <chrono>

#include "page_messages.h"

namespace panel_host {

DisplayComposer::DisplayComposer() : displays_(std::make_unique<Displays>(fonts_)) {}

DisplayComposer::~DisplayComposer() { worker_.wait(); }

void DisplayComposer::set_wake(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

void DisplayComposer::start(const std::vector<BenchGauge>& gauges, uint64_t cycle, std::set<int> wholes) {
  if (busy_) return;
  while (mirrors_.size() < gauges.size()) mirrors_.push_back(std::make_unique<Mirror>());
  mirrors_.resize(gauges.size());
  for (std::size_t i = 0; i < gauges.size(); ++i) {
    const BenchGauge& g = gauges[i];
    Mirror& m = *mirrors_[i];
    m.drawable = g.loaded.gauge != nullptr && g.loaded.renderer != nullptr && !g.busy;
    if (g.loads != m.loads) {
      // Another load: another chain, other bitmaps.
      m.loads = g.loads;
      m.resources = g.resources;
      // Setting seen one below the current generation makes the check below treat the current
      // generation as unseen, so it is copied into the fresh chain.
      m.renew = true;
      m.seen = g.generation - 1;
      m.changes.clear();
    }
    if (!m.drawable || g.generation == m.seen) continue;
    const auto boxes = g.changes.since(m.seen, g.generation);
    // When take() reports false, the mirror's renderer is marked to be built again on the worker.
    if (!m.elements.take(g.loaded.gauge->elements())) m.renew = true;
    ++m.generation;
    // When the log cannot give boxes for the span since seen, the mirror records a whole change.
    m.changes.add(m.generation, boxes ? GaugeChange{false, *boxes} : GaugeChange{true, {}});
    m.seen = g.generation;
  }
  busy_ = true;
  worker_.run([this, cycle, wholes = std::move(wholes)] { run(cycle, wholes); });
}

void DisplayComposer::run(uint64_t cycle, const std::set<int>& wholes) {
  DisplaysDone done;
  try {
    for (auto& m : mirrors_) {
      if (!m->renew || !m->drawable || !m->resources) continue;
      m->renew = false;
      m->renderer.reset();
      try {
        // If building the renderer throws, it stays null and the source below hands the displays
        // no renderer for this module.
        m->renderer = std::make_unique<GaugeRenderer>(m->elements.elements(), *m->resources, fonts_);
      } catch (const std::exception&) {
        // Shown as a placeholder, as the bench says why.
      }
    }
    displays_->update(
        [this](int module) {
          Displays::Source s;
          if (module < 0 || static_cast<std::size_t>(module) >= mirrors_.size()) return s;
          const Mirror& m = *mirrors_[static_cast<std::size_t>(module)];
          if (m.drawable) s.renderer = m.renderer.get();
          s.generation = m.generation;
          s.changes = &m.changes;
          return s;
        },
        cycle);
    const auto start = std::chrono::steady_clock::now();
    for (auto& [id, v] : displays_->views()) {
      if (v.damage.empty()) continue;
      auto message = std::make_shared<const std::string>(
          encoded_frame_message(v.held, static_cast<uint32_t>(v.cycle), v.damage));
      done.changed.push_back({id, std::move(v.damage), std::move(message)});
      v.damage.clear();
    }
    // Only the encoding time, measured after update(), is charged to the displays' budget.
    displays_->charge(std::chrono::steady_clock::now() - start);
    for (const int id : wholes)
      if (const auto whole = displays_->whole_picture(id)) {
        Damage all;
        all.add_all(whole->width, whole->height);
        done.wholes.push_back({id, std::move(all),
                               std::make_shared<const std::string>(encoded_frame_message(
                                   whole->width, whole->height, static_cast<uint32_t>(whole->cycle), whole->parts))});
      }
  } catch (...) {
    done.error = std::current_exception();
  }
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    done_ = std::move(done);
    // The wake is copied under the lock and called outside it, because a wake that called finish()
    // while the lock was held would deadlock on the non-recursive mutex.
    wake = wake_;
  }
  if (wake) wake();
}

std::optional<DisplaysDone> DisplayComposer::finish() {
  std::lock_guard lock(mutex_);
  // Returns nothing while no job was started or the job has not stored its result yet; busy stays
  // true in that case.
  if (!busy_ || !done_) return std::nullopt;
  busy_ = false;
  std::optional<DisplaysDone> out = std::move(done_);
  done_.reset();
  return out;
}

std::optional<DisplaysDone> DisplayComposer::wait() {
  worker_.wait();
  return finish();
}

bool DisplayComposer::shows(int module, uint64_t drawn, uint64_t generation) const {
  if (module < 0 || static_cast<std::size_t>(module) >= mirrors_.size()) return false;
  const Mirror& m = *mirrors_[static_cast<std::size_t>(module)];
  // Both conditions must hold: the view drew this mirror generation, and the mirror had copied the
  // gauge's current generation.
  return m.generation == drawn && m.seen == generation;
}

}  // namespace panel_host
