// `panel-host serve --feed xplane:...` refusing what it cannot use, before
// any gauge starts: exit status 2 and one line that says why.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// One refused invocation: `name` is both this case's scratch subdirectory and its test-name
// suffix, `args` go after "serve --port 0", and `says` is a fragment that must appear somewhere in
// stderr.
struct XRefusal {
  const char* name;
  // An argument starting "DIR/" is rewritten into this case's directory, e.g. "DIR/typo.toml"
  // becomes <scratch>/xplane-command/profile_typo/typo.toml.
  std::vector<std::string> args;
  const char* says;
};

class XPlaneServeRefusal : public testing::TestWithParam<XRefusal> {};

TEST_P(XPlaneServeRefusal, ExitsWithTheReason) {
  const fs::path dir = fs::path(ZAZ_SCRATCH_DIR) / "xplane-command" / GetParam().name;
  // Cleared first, so out and err from an earlier run cannot satisfy the checks.
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Both profiles are written for every case. In misfit, [power] reads "bus", which [datarefs]
  // lacks. In typo, the only entry is "machh" where "mach" is meant.
  std::ofstream(dir / "misfit.toml") << "[datarefs]\nmach = \"sim/flightmodel/misc/machno\"\n"
                                        "[power]\nfrom = \"bus\"\nat_least = 20\n";
  std::ofstream(dir / "typo.toml") << "[datarefs]\nmachh = \"sim/flightmodel/misc/machno\"\n";
  std::string command = std::string(ZAZ_PANEL_HOST) + " serve --port 0";
  for (std::string a : GetParam().args) {
    if (a.starts_with("DIR/")) a = (dir / a.substr(4)).string();
    // Single quotes keep each argument one shell word, paths included.
    command += " '" + a + "'";
  }
  command += " >" + (dir / "out").string() + " 2>" + (dir / "err").string();
  // std::system returns a wait status, so the exit code is read through WIFEXITED and WEXITSTATUS;
  // death by a signal fails the ASSERT.
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  std::ostringstream err, out;
  err << std::ifstream(dir / "err").rdbuf();
  out << std::ifstream(dir / "out").rdbuf();
  EXPECT_NE(err.str().find(GetParam().says), std::string::npos) << err.str();
  EXPECT_EQ(out.str().find("the bench is at"), std::string::npos) << out.str();
}

// The name lambda turns each case's `name` into its test name, so names must be unique
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Feeds, XPlaneServeRefusal,
    testing::Values(
        XRefusal{"port_zero", {"--feed", "xplane:0"}, "X-Plane receives on a port of its own, not port 0"},
        XRefusal{"host_name", {"--feed", "xplane:sim.lan:49000"}, "'sim.lan' is not an IP address"},
        XRefusal{"any_address", {"--feed", "xplane:0.0.0.0:49000"}, "X-Plane cannot be asked at 0.0.0.0"},
        XRefusal{"protocol_file", {"--feed", "xplane:49000", "--feed-protocol", "DIR/p.xml"},
                "--feed-protocol is FlightGear's protocol file"},
        XRefusal{"no_profile", {"--feed", "xplane:49000", "--feed-profile", "DIR/none.toml"},
                "cannot open the X-Plane profile"},
        XRefusal{"profile_misfit", {"--feed", "xplane:49000", "--feed-profile", "DIR/misfit.toml"},
                "[power] reads 'bus', which is no [datarefs] entry of"},
        XRefusal{"profile_typo", {"--feed", "xplane:49000", "--feed-profile", "DIR/typo.toml"},
                "did you mean 'mach'"},
        XRefusal{"record_nowhere", {"--feed", "xplane:49000", "--record", "DIR/no/f.toml"}, "--record: cannot write"},
        XRefusal{"neither", {"--feed", "fgfs:5500"}, "xplane:[HOST:]PORT"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
