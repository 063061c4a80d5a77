/*
 * Records the panel as a WebP animation timed by update cycles: start() opens a clip holding its
 * first picture at time zero, add() appends pictures stamped (cycle − start) / rate seconds, and
 * stop() takes the clip away and finishes it.
 */
#include "clip_recorder.h"

#include <new>

namespace panel_host {

void ClipRecorder::start(cairo_surface_t* first, uint64_t cycle, double rate) {
  auto clip = std::make_unique<WebPAnimation>();
  clip->add(first, 0.0);
  clip_ = std::move(clip);
  start_ = cycle;
  rate_ = rate;
  error_.clear();
}

void ClipRecorder::add(const std::function<SurfacePtr()>& panel, uint64_t cycle) {
  if (!clip_ || clip_->frames() >= picture_limit) return;
  try {
    const SurfacePtr picture = panel();
    clip_->add(picture.get(), static_cast<double>(cycle - start_) / rate_);
  } catch (const std::bad_alloc&) {
    clip_.reset();
    error_ = "the clip stopped: out of memory";
  } catch (const std::exception& e) {
    clip_.reset();
    error_ = std::string("the clip stopped: ") + e.what();
  }
}

std::string ClipRecorder::stop(uint64_t cycle) {
  if (!clip_) return {};
  auto clip = std::move(clip_);
  // At rate 30, a clip started at cycle 100 and stopped at cycle 159 lasts (159 − 100 + 1) / 30 =
  // 2 seconds.
  return clip->finish(static_cast<double>(cycle - start_ + 1) / rate_);
}

}  // namespace panel_host
