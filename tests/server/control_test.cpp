// A display's one message goes through the pages' table: who may send
// what, and the view's fields as the hub is handed them.
#include <gtest/gtest.h>

#include <optional>

#include "bench.h"
#include "control.h"

namespace panel_host {
namespace {

// Records what the control does with one message: replies go into `sent`, an accepted view is
// written through `shown`, which must be set before handle is called; binary frames are dropped.
struct Answers : Reply {
  std::vector<json> sent;
  std::optional<ViewAsk>* shown = nullptr;  // where a view asked goes
  void send(const json& m) override { sent.push_back(m); }
  void send_binary(std::shared_ptr<const std::string>) override {}
  void ask_view(const ViewAsk& v) override { *shown = v; }
};

TEST(Control, ADisplaySendsItsViewAloneAndItsFieldsAreRead) {
  // No gauges and no scenarios in that folder: the table alone.
  Bench bench(std::vector<std::string>{}, ZAZ_MODULE_DIR);
  // Only a view whose fields hold is asked of the displays.
  std::optional<ViewAsk> shown;
  // Every hook is a no-op, as a display's view reaches the test only through ask_view.
  Control control(bench, ControlHooks{.poke = [] {}, .step = [] {}, .gauges_changed = [] {}, .changed = [] {},
                                      .dim_displays = [](double) {}});
  const std::string only = "a display only watches: it sends 'view' with its window, width and height";
  const std::string size = "'window' must be a window's number, 'width' and 'height' whole device pixels (1 up)";
  const std::string turn = "'rotate' must be 0, 90, 180 or 270 (degrees clockwise)";
  struct Case {
    const char* what;
    Sender from;
    std::string text;
    std::string error;  // empty: taken
    // Fields in the order window, width, height, turn; left zeroed for rows that expect an error.
    ViewAsk view{};
  };
  // Numbers need only be whole in value, so 8e2 and 600.0 pass while 1.5 fails; a missing rotate
  // gives 0. A display may send nothing but "view", and a driver sending "view" is told the type
  // is unknown.
  const Case cases[] = {
      {"a view", Sender::display, R"({"type":"view","window":2,"width":800,"height":600})", "", {2, 800, 600, 0}},
      {"turned, its numbers written as floats", Sender::display,
       R"({"type":"view","window":0,"width":8e2,"height":600.0,"rotate":270})", "", {0, 800, 600, 270}},
      {"a turn not a quarter", Sender::display, R"({"type":"view","window":0,"width":8,"height":6,"rotate":45})", turn},
      {"a turn past a whole one", Sender::display, R"({"type":"view","window":0,"width":8,"height":6,"rotate":360})", turn},
      {"no pixels", Sender::display, R"({"type":"view","window":0,"width":0,"height":6})", size},
      {"a fraction of a pixel", Sender::display, R"({"type":"view","window":0,"width":1.5,"height":6})", size},
      {"a window as text", Sender::display, R"({"type":"view","window":"0","width":8,"height":6})", size},
      {"no window", Sender::display, R"({"type":"view","width":8,"height":6})", size},
      {"a page's message", Sender::display, R"({"type":"set","token":61,"value":1})", only},
      {"one of no type", Sender::display, R"({"window":0})", only},
      {"not JSON", Sender::display, "view", "not a JSON object"},
      {"a view from a page that drives", Sender::driver, R"({"type":"view","window":0,"width":8,"height":6})",
       "unknown message type 'view'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // `shown` is shared by every row, so without this reset a view left by an earlier row would
    // make a later error row fail its check.
    shown.reset();
    Answers answers;
    answers.shown = &shown;
    control.handle(c.text, c.from, answers);
    // An accepted view gets no reply at all; a refusal gets exactly one error message and hands no
    // view on.
    if (c.error.empty()) {
      EXPECT_TRUE(answers.sent.empty());
      ASSERT_TRUE(shown);
      EXPECT_EQ(std::tie(shown->window, shown->width, shown->height, shown->turn),
                std::tie(c.view.window, c.view.width, c.view.height, c.view.turn));
    } else {
      EXPECT_FALSE(shown);
      ASSERT_EQ(answers.sent.size(), 1u);
      EXPECT_EQ(answers.sent[0]["type"], "error");
      EXPECT_EQ(answers.sent[0]["message"], c.error);
    }
  }
}

}  // namespace
}  // namespace panel_host
