// One gauge loaded with its renderer, as render, panel, layout and the
// live bench each hold it: what it reports, and a refusal starting with the
// file's name once whichever step failed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "loaded_gauge.h"
#include "render_support.h"

namespace panel_host {
namespace {

TEST(LoadedGauge, SummaryIsTheGaugeAndItsDrawnSize) {
  FontBook fonts;
  const LoadedGauge g = load_gauge(render_test::module_path(render_test::tape), fonts);
  const LoadedModule m = g.summary();
  EXPECT_TRUE(m.ok);
  EXPECT_EQ(m.name, g.gauge->name());
  EXPECT_EQ(m.width, 101);
  EXPECT_EQ(m.height, 330);
}

TEST(LoadedGauge, RefusalsStartWithTheFileOnce) {
  const std::string text = (std::filesystem::temp_directory_path() / "loaded_gauge_test_not_a_module.so").string();
  std::ofstream(text) << "not a module";
  struct Case {
    const char* what;
    std::string path;
    std::string cause;  // part of the message after the file's name
  };
  const std::vector<Case> cases = {
      {"no such file", "/nonexistent/gauge.so", "cannot open"},
      {"not a module", text, "not a gauge module"},
#ifdef ZAZ_BROKEN_root
      // Loads, but its renderer cannot be made.
      {"a root bitmap cut short", ZAZ_BROKEN_root, "bitmap 0x2300: bitmap bytes end before its pixels do"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FontBook fonts;
    try {
      load_gauge(c.path, fonts);
      ADD_FAILURE() << "loaded";
    } catch (const LoadError& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind(c.path + ": ", 0), 0u) << message;
      EXPECT_NE(message.rfind(c.path + ": " + c.path, 0), 0u) << message;
      EXPECT_NE(message.find(c.cause), std::string::npos) << message;
      EXPECT_EQ(load_failure(c.path, e), message);
    }
  }
  std::filesystem::remove(text);
}

}  // namespace
}  // namespace panel_host
