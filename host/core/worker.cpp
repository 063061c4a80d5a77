#include "worker.h"

#include <chrono>

namespace panel_host {

namespace {
// How long a bench that is going away waits for a job under way.
constexpr auto farewell = std::chrono::seconds(2);
}  // namespace

Worker::Worker() : shared_(std::make_shared<Shared>()), thread_(loop, shared_) {}

Worker::~Worker() {
  std::unique_lock lock(shared_->mutex);
  shared_->quit = true;
  shared_->wake.notify_all();
  const bool done = shared_->idle.wait_for(lock, farewell, [this] { return !shared_->busy; });
  lock.unlock();
  if (done) thread_.join();
  else thread_.detach();
}

void Worker::run(std::function<void()> job) {
  std::lock_guard lock(shared_->mutex);
  shared_->jobs.push_back(std::move(job));
  shared_->wake.notify_all();
}

void Worker::wait() {
  std::unique_lock lock(shared_->mutex);
  shared_->idle.wait(lock, [this] { return !shared_->busy && shared_->jobs.empty(); });
}

void Worker::loop(std::shared_ptr<Shared> shared) {
  std::unique_lock lock(shared->mutex);
  for (;;) {
    shared->wake.wait(lock, [&] { return shared->quit || !shared->jobs.empty(); });
    // Leaving drops jobs not started: what they hold ends with them.
    if (shared->quit) break;
    auto job = std::move(shared->jobs.front());
    shared->jobs.pop_front();
    shared->busy = true;
    lock.unlock();
    try {
      job();
    } catch (...) {
      // A job reports its own failures; nothing may end the thread early.
    }
    job = nullptr;
    lock.lock();
    shared->busy = false;
    shared->idle.notify_all();
  }
  std::deque<std::function<void()>> dropped = std::move(shared->jobs);
  shared->busy = false;
  shared->idle.notify_all();
  lock.unlock();
}

void Inbox::put(std::function<void()> result) {
  std::lock_guard lock(mutex_);
  results_.push_back(std::move(result));
  if (wake_) wake_();
}

void Inbox::set_wake(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

bool Inbox::take() {
  std::deque<std::function<void()>> ready;
  {
    std::lock_guard lock(mutex_);
    ready.swap(results_);
  }
  for (auto& r : ready) r();
  return !ready.empty();
}

}  // namespace panel_host
