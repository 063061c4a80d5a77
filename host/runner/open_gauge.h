// Where a gauge runs. A Windows module (.gau, .dll) always runs in a
// 32-bit child process under Wine; a module built for this machine runs in
// panel-host's own process unless it is asked to run apart, in a child of
// its own, so that a crash or a hang stops that gauge only.
#pragma once

#include <memory>
#include <string>

#include "gauge_driver.h"
#include "module_file.h"
#include "running_gauge.h"

namespace panel_host {

// A module loaded into this process and driven with its own variables.
class HereGauge : public RunningGauge {
 public:
  // Throws LoadError with a message naming the file.
  explicit HereGauge(const std::string& path) : file_(path), driver_(file_.linkage(), file_.import_table(), variables_) {}

  const std::string& path() const override { return file_.path(); }
  std::string name() const override { return driver_.name(); }
  std::string tooltip() const override { return driver_.tooltip(); }
  const std::vector<ElementState>& elements() const override { return driver_.elements(); }
  VariableStore& variables() override { return variables_; }
  std::set<uint32_t> refreshed_tokens() const override { return variables_.refreshed(); }
  void create() override {
    if (!driver_.created()) driver_.create();
  }
  void cycle() override {
    create();
    driver_.cycle();
  }
  void destroy() override {
    if (driver_.created()) driver_.destroy();
  }
  bool created() const override { return driver_.created(); }
  // Its code runs here already: reading its export brings in nothing new.
  ResourceSet resources() override;

  // The loaded module, for what else it exports.
  const ModuleFile& file() const { return file_; }

 private:
  ModuleFile file_;
  VariableStore variables_;
  GaugeDriver driver_;
};

enum class Placement { here, child };

// Throws LoadError (or GaugeStopped) with a message naming the file.
std::unique_ptr<RunningGauge> open_gauge(const std::string& path, Placement placement = Placement::here);

// Any module file's resources without running its code here: a PE image
// or a .res file is read as a file, an ELF object in a child of its own.
// Throws FormatError naming the file (or LoadError, GaugeStopped when the
// child cannot read them).
ResourceSet module_resources(const std::string& path);

// True for a file the Windows loader would take (a PE image), by content.
bool is_windows_module(const std::string& path);

}  // namespace panel_host
