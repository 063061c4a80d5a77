// A gauge as every panel-host command and the live bench see it, wherever
// it runs: loaded into this process, or in a child process of its own (a
// .gau under Wine, or any module kept apart so that its crash is not ours).
//
// elements() holds records laid out in this process's format: the gauge's
// own when it runs here, a copy of them when it runs in a child. Either
// way the renderer, `dump` and `info` read them the same way.
#pragma once

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "gauge_driver.h"
#include "resource_set.h"

namespace panel_host {

// A gauge in a child process that died, stopped answering or broke the
// protocol: the message names the file and the cause.
class GaugeStopped : public LoadError {
 public:
  using LoadError::LoadError;
};

class RunningGauge {
 public:
  virtual ~RunningGauge() = default;

  // The module file as it was named.
  virtual const std::string& path() const = 0;
  virtual std::string name() const = 0;
  virtual std::string tooltip() const = 0;
  virtual const std::vector<ElementState>& elements() const = 0;
  // The variables the next cycle reads; set them before calling cycle().
  virtual VariableStore& variables() = 0;
  // Tokens the gauge has refreshed so far (known after its first cycle).
  virtual std::set<uint32_t> refreshed_tokens() const = 0;

  // Pre-initialize; does nothing when already created.
  virtual void create() = 0;
  // Pre-update, every update callback, pre-draw. Creates first if needed.
  virtual void cycle() = 0;
  // A cycle in two halves, so that one caller can keep several gauges
  // cycling at once and a slow one holds up only itself: start_cycle()
  // begins one with the variables as they are; finish_cycle() says
  // whether it is done, waiting until `deadline` at most (a gauge that
  // runs here finishes at once). Throws GaugeStopped as cycle() does.
  virtual void start_cycle() { cycle(); }
  virtual bool finish_cycle(std::chrono::steady_clock::time_point /*deadline*/) { return true; }
  virtual bool cycling() const { return false; }

  // Pre-kill; does nothing when not created.
  virtual void destroy() = 0;
  virtual bool created() const = 0;
  // The module's bitmaps and version record, read where its code runs.
  virtual ResourceSet resources() = 0;

  // Creates the gauge (once) and runs `cycles` update cycles.
  void run(int cycles) {
    create();
    for (int i = 0; i < cycles; ++i) cycle();
  }
};

}  // namespace panel_host
