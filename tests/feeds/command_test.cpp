// `panel-host serve --feed ...` refusing what it cannot use, before any
// gauge starts: exit status 2 and one line that says why. FlightGear's
// feed (udp:) and X-Plane's (xplane:), a table each.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "command_line.h"
#include "live_support.h"

namespace {

namespace fs = std::filesystem;

// One refusal case: the words after "serve --port 0", and a piece of the single line the program
// must print on standard error.
struct Refusal {
  const char* name;
  // TAKEN and DIR/ are the only placeholders the test body rewrites; any other word is passed as
  // it stands.
  std::vector<std::string> args;  // TAKEN: a UDP port someone holds; DIR/...: a file in the case's folder
  const char* says;
};

class ServeRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(ServeRefusal, ExitsWithTheReason) {
  // A folder a case: "Feeds/host_name" and "XPlane/host_name" are two.
  const std::string suite = testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
  // The suite name is "Feeds/ServeRefusal" or "XPlane/ServeRefusal", so a case such as
  // profile_misfit gets ZAZ_SCRATCH_DIR/command/XPlane/profile_misfit, apart from its FlightGear
  // namesake.
  const fs::path dir = fs::path(ZAZ_SCRATCH_DIR) / "command" / suite.substr(0, suite.find('/')) / GetParam().name;
  // Cleared first so nothing left by an earlier run survives; in particular DIR/no never exists,
  // which record_nowhere relies on.
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Every case writes all three profiles and uses at most one; this one names a power source "bus"
  // that the default FlightGear protocol has no chunk for.
  std::ofstream(dir / "profile.toml") << "[power]\nfrom = \"bus\"\nat_least = 20\n";
  // Its [datarefs] has only mach, so [power] from "bus" matches no entry.
  std::ofstream(dir / "misfit.toml") << "[datarefs]\nmach = \"sim/flightmodel/misc/machno\"\n"
                                        "[power]\nfrom = \"bus\"\nat_least = 20\n";
  // machh is one letter from mach, which is what draws the "did you mean 'mach'" suggestion.
  std::ofstream(dir / "typo.toml") << "[datarefs]\nmachh = \"sim/flightmodel/misc/machno\"\n";
  // Lives until the end of the test, after run_command returns, so the port is still held while
  // the child tries to listen on it.
  const live::HeldUdpPort taken;
  std::string args = "serve --port 0";
  for (std::string a : GetParam().args) {
    if (a == "TAKEN") a = "udp:127.0.0.1:" + std::to_string(taken.port());
    // "DIR/f.toml" becomes dir / "f.toml"; substr(4) drops the four characters "DIR/".
    if (a.starts_with("DIR/")) a = (dir / a.substr(4)).string();
    args += " '" + a + "'";
  }
  const zaz_test::Outcome r = zaz_test::run_command(ZAZ_PANEL_HOST, args, dir);
  EXPECT_EQ(r.status, 2);
  // The reason is matched as a substring, so a case need only give the part of the message that
  // tells it apart.
  EXPECT_NE(r.err.find(GetParam().says), std::string::npos) << r.err;
  // Serve in live_support.h waits for this line; its absence shows the program stopped before the
  // bench started.
  EXPECT_EQ(r.out.find("the bench is at"), std::string::npos) << r.out;
}

// The test names become e.g. "Feeds/ServeRefusal.ExitsWithTheReason/host_name"; names must differ
// within one table, which they do.
const auto case_name = [](const auto& info) { return std::string(info.param.name); };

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
    case_name);

// neither: fgfs: is neither scheme, and the reason shows the X-Plane form to use.
INSTANTIATE_TEST_SUITE_P(
    XPlane, ServeRefusal,
    testing::Values(
        Refusal{"port_zero", {"--feed", "xplane:0"}, "X-Plane receives on a port of its own, not port 0"},
        Refusal{"host_name", {"--feed", "xplane:sim.lan:49000"}, "'sim.lan' is not an IP address"},
        Refusal{"any_address", {"--feed", "xplane:0.0.0.0:49000"}, "X-Plane cannot be asked at 0.0.0.0"},
        Refusal{"protocol_file", {"--feed", "xplane:49000", "--feed-protocol", "DIR/p.xml"},
                "--feed-protocol is FlightGear's protocol file"},
        Refusal{"no_profile", {"--feed", "xplane:49000", "--feed-profile", "DIR/none.toml"},
                "cannot open the X-Plane profile"},
        Refusal{"profile_misfit", {"--feed", "xplane:49000", "--feed-profile", "DIR/misfit.toml"},
                "[power] reads 'bus', which is no [datarefs] entry of"},
        Refusal{"profile_typo", {"--feed", "xplane:49000", "--feed-profile", "DIR/typo.toml"},
                "did you mean 'mach'"},
        Refusal{"record_nowhere", {"--feed", "xplane:49000", "--record", "DIR/no/f.toml"}, "--record: cannot write"},
        Refusal{"neither", {"--feed", "fgfs:5500"}, "xplane:[HOST:]PORT"}),
    case_name);

}  // namespace
