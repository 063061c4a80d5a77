// A thread of its own and its queue of jobs, for work its owner's thread
// must never wait on: a gauge's child (starting it, probing it, restarting
// or ending it), the displays' pictures, a recording's file. Jobs run one
// after another in the order given.
//
// The thread lives as long as the worker: a child started on it gets its
// death signal when the thread that made it ends, not the process.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace panel_host {

class Worker {
 public:
  Worker();
  // Waits for the job under way only so long: past that the thread is let
  // go (its job holds only what it was given, and ends with the process).
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void run(std::function<void()> job);
  // Until every job given so far has run.
  void wait();

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable wake, idle;
    std::deque<std::function<void()>> jobs;
    bool quit = false, busy = false;
  };
  static void loop(std::shared_ptr<Shared> shared);

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

// Results that workers hand back to the thread that owns the bench; that
// thread takes them when it is told to (`wake`), or whenever it looks.
class Inbox {
 public:
  void put(std::function<void()> result);
  // Runs every result put so far; true when there was any.
  bool take();
  // Called (from a worker) after each put, to tell the owner; cleared
  // when the owner goes, so that a late worker tells nobody.
  void set_wake(std::function<void()> wake);

 private:
  std::mutex mutex_;
  std::function<void()> wake_;
  std::deque<std::function<void()>> results_;
};

}  // namespace panel_host
