// `panel-host serve --feed ...` refusing what it cannot use, before any
// gauge starts: exit status 2 and one line that says why.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "live_support.h"

namespace {

namespace fs = std::filesystem;

struct Refusal {
  const char* name;
  std::vector<std::string> args;
  const char* says;
};

class ServeRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(ServeRefusal, ExitsWithTheReason) {
  const fs::path dir = fs::path(ZAZ_SCRATCH_DIR) / "command" / GetParam().name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  {
    std::ofstream(dir / "profile.toml") << "[power]\nfrom = \"bus\"\nat_least = 20\n";
  }
  // A port someone holds already.
  const live::HeldUdpPort taken;
  std::string command = std::string(ZAZ_PANEL_HOST) + " serve --port 0";
  for (std::string a : GetParam().args) {
    if (a == "TAKEN") a = "udp:127.0.0.1:" + std::to_string(taken.port());
    if (a == "DIR") a = dir.string();
    if (a.starts_with("DIR/")) a = (dir / a.substr(4)).string();
    command += " '" + a + "'";
  }
  command += " >" + (dir / "out").string() + " 2>" + (dir / "err").string();
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  std::ostringstream err, out;
  err << std::ifstream(dir / "err").rdbuf();
  out << std::ifstream(dir / "out").rdbuf();
  EXPECT_NE(err.str().find(GetParam().says), std::string::npos) << err.str();
  EXPECT_EQ(out.str().find("the bench is at"), std::string::npos) << out.str();
}

INSTANTIATE_TEST_SUITE_P(
    Feeds, ServeRefusal,
    testing::Values(Refusal{"not_udp", {"--feed", "tcp:5500"}, "only udp feeds are read"},
                    Refusal{"port_too_big", {"--feed", "udp:70000"}, "'70000' is not a port number"},
                    Refusal{"host_name", {"--feed", "udp:example:5500"}, "'example' is not an IP address"},
                    Refusal{"port_taken", {"--feed", "TAKEN"}, "cannot listen for the feed on udp:127.0.0.1:"},
                    Refusal{"record_without_feed", {"--record", "DIR/f.toml"}, "--feed"},
                    Refusal{"no_protocol_file", {"--feed", "udp:0", "--feed-protocol", "DIR/none.xml"},
                            "cannot open the protocol file"},
                    Refusal{"profile_misfit", {"--feed", "udp:0", "--feed-profile", "DIR/profile.toml"},
                            "[power] reads 'bus', which is no chunk of"},
                    Refusal{"record_nowhere", {"--feed", "udp:0", "--record", "DIR/no/f.toml"}, "--record: cannot write"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
