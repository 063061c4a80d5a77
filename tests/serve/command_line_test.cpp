// Numbers on serve's command line, read as panel-host reads every number:
// the double nearest what was typed, whatever the processor.
#include <gtest/gtest.h>

#include "live_support.h"
#include "serve_clients.h"

namespace panel_host {
namespace {

// Read through x86's 80-bit long double and then made a double, this rate
// became the double below the nearest one; arm64's 128-bit long double
// gives the nearest.
TEST(ServeCommandLine, RateIsTheDoubleNearestWhatWasTyped) {
  live::Serve serve({"--port", "0", "--rate", "1.969417160"});
  serve_clients::Client page(serve.port(), "/ws");
  const auto state = page.next("state");
  ASSERT_TRUE(state);
  EXPECT_EQ((*state)["rate"].get<double>(), 1.969417160);
}

}  // namespace
}  // namespace panel_host
