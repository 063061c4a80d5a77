#include "open_gauge.h"

#include <fstream>

#ifndef _WIN32
#include "child_gauge.h"
#endif
#include "pe_image.h"
#include "session.h"

namespace panel_host {

namespace {

// A module loaded into this process.
class HereGauge : public RunningGauge {
 public:
  explicit HereGauge(const std::string& path) : session_(path) {}
  const std::string& path() const override { return session_.file.path(); }
  std::string name() const override { return session_.driver.name(); }
  std::string tooltip() const override { return session_.driver.tooltip(); }
  const std::vector<ElementState>& elements() const override { return session_.driver.elements(); }
  VariableStore& variables() override { return session_.variables; }
  std::set<uint32_t> refreshed_tokens() const override { return session_.variables.refreshed(); }
  void create() override {
    if (!session_.driver.created()) session_.driver.create();
  }
  void cycle() override {
    create();
    session_.driver.cycle();
  }
  void destroy() override {
    if (session_.driver.created()) session_.driver.destroy();
  }
  bool created() const override { return session_.driver.created(); }

 private:
  Session session_;
};

}  // namespace

bool is_windows_module(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  uint8_t magic[2] = {};
  return in.read(reinterpret_cast<char*>(magic), 2) && has_mz_header(magic);
}

std::unique_ptr<RunningGauge> open_gauge(const std::string& path, Placement placement) {
  if (!std::ifstream(path, std::ios::binary)) throw LoadError(path + ": cannot open the file");
#ifdef _WIN32
  // On Windows every module is this machine's own.
  (void)placement;
#else
  const bool windows = is_windows_module(path);
  if (windows || placement == Placement::child)
    return std::make_unique<ChildGauge>(path, child_command(path, windows));
#endif
  return std::make_unique<HereGauge>(path);
}

}  // namespace panel_host
