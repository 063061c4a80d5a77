// serve's config file: every mistake refused with the file, the line and
// the key; what it sets landing in the right option, paths taken from the
// file's folder; and the command line over the file.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "command_line.h"
#include "live_support.h"
#include "serve_config.h"

namespace panel_host {
namespace {

namespace fs = std::filesystem;

// DIR in a case's text stands for the case's own folder.
std::string placed(std::string text, const fs::path& dir) {
  for (std::size_t at; (at = text.find("DIR")) != std::string::npos;) text.replace(at, 3, dir.string());
  return text;
}

struct BadFile {
  const char* name;
  std::string text;
  int line;
  const char* key;  // empty: the TOML itself is broken
  std::string says;
};

class Refused : public testing::TestWithParam<BadFile> {};

TEST_P(Refused, WithTheFileTheLineAndTheKey) {
  const BadFile& c = GetParam();
  const fs::path dir = zaz_test::scratch("config", c.name);
  const fs::path file = dir / "serve.toml";
  zaz_test::put(file, placed(c.text, dir));
  std::string where = file.string() + ":" + std::to_string(c.line) + ": ";
  if (*c.key != '\0') where += "key '" + std::string(c.key) + "': ";
  try {
    read_serve_config(file.string());
    ADD_FAILURE() << "taken";
  } catch (const ServeConfigError& e) {
    const std::string m = e.what();
    EXPECT_TRUE(m.starts_with(where)) << m;
    EXPECT_NE(m.find(placed(c.says, dir)), std::string::npos) << m;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Config, Refused,
    testing::Values(
        BadFile{"typo", "bind = \"127.0.0.1\"\nprot = 8018\n", 2, "prot", "did you mean 'port'?"},
        // The first mistake in the file is told, not the first in the alphabet.
        BadFile{"two_mistakes", "rate = 0\nbind = \"::1::\"\n", 1, "rate", "1 to 120"},
        BadFile{"no_such_key", "\nvolume = 3\n", 2, "volume", "the keys are bind, feed,"},
        BadFile{"section", "[serve]\nport = 8018\n", 1, "serve", "no such key"},
        BadFile{"port_zero", "port = 0\n", 1, "port", "must be 1..65535"},
        BadFile{"port_too_big", "# the bench\n\nport = 70000\n", 3, "port", "must be 1..65535"},
        BadFile{"port_as_text", "port = \"8018\"\n", 1, "port", "must be 1..65535"},
        BadFile{"rate_too_high", "rate = 500\n", 1, "rate", "1 to 120"},
        BadFile{"rate_nan", "rate = nan\n", 1, "rate", "1 to 120"},
        BadFile{"bind_a_name", "bind = \"localhost\"\n", 1, "bind", "'localhost' is not an IP address"},
        BadFile{"gauges_not_a_list", "gauges = \"DIR\"\n", 1, "gauges", "must be an array of strings, not a string"},
        BadFile{"gauges_one_missing", "gauges = [\n  \"DIR\",\n  \"DIR/none\",\n]\n", 3, "gauges",
                "no such file or folder: DIR/none"},
        BadFile{"scenario_a_number", "scenario = 5\n", 1, "scenario", "must be a string, not an integer"},
        BadFile{"scenario_a_folder", "scenario = \"DIR\"\n", 1, "scenario", "is a folder, not a file"},
        BadFile{"feed_not_udp", "feed = \"tcp:5500\"\n", 1, "feed", "only udp feeds are read"},
        BadFile{"feed_xplane_any", "feed = \"xplane:0.0.0.0:49000\"\n", 1, "feed", "cannot be asked at 0.0.0.0"},
        BadFile{"feed_from_a_name", "feed_from = \"sim.lan\"\n", 1, "feed_from", "'sim.lan' is not an IP address"},
        // Relative to the file's folder, where serve.toml is a file.
        BadFile{"recordings_a_file", "recordings = \"serve.toml\"\n", 1, "recordings", "DIR/serve.toml is not a folder"},
        BadFile{"panel_and_modules", "panel = \"DIR\"\nmodules = [\"serve.toml\"]\n", 2, "modules",
                "give a panel or modules, not both"},
        BadFile{"token_file_empty", "token_file = \"\"\n", 1, "token_file", "must not be empty"},
        BadFile{"not_toml", "port = 8018\nbind = 127.0.0.1\n", 2, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Each key lands in its own option; relative paths from the file's folder.
TEST(Config, EveryKeyTakesItsOption) {
  const fs::path dir = zaz_test::scratch("config", "every_key");
  fs::create_directories(dir / "gauges");
  fs::create_directories(dir / "flights");
  for (const char* f : {"s.toml", "p.xml", "profile.toml"}) zaz_test::put(dir / f, "");
  zaz_test::put(dir / "serve.toml",
                "panel = \"" ZAZ_EXAMPLE_PANEL "\"\ngauges = [\"gauges\", \"" ZAZ_MODULE_DIR "\"]\n"
                "scenario = \"s.toml\"\nbind = \"0.0.0.0\"\nport = 8100\ntoken_file = \"token\"\nrate = 24.5\n"
                "feed = \"udp:0.0.0.0:5500\"\nfeed_protocol = \"p.xml\"\nfeed_profile = \"profile.toml\"\n"
                "feed_from = \"10.0.0.7\"\nrecordings = \"flights\"\n");
  const ServeConfig c = read_serve_config((dir / "serve.toml").string());
  const ServeOptions& o = c.options;
  EXPECT_EQ(o.panel, ZAZ_EXAMPLE_PANEL);
  EXPECT_EQ(o.gauge_folders, (std::vector<std::string>{(dir / "gauges").string(), ZAZ_MODULE_DIR}));
  EXPECT_EQ(o.scenario, (dir / "s.toml").string());
  EXPECT_EQ(o.bind, "0.0.0.0");
  EXPECT_EQ(o.port, 8100);
  EXPECT_EQ(o.token_file, (dir / "token").string());
  EXPECT_EQ(o.rate, 24.5);
  EXPECT_EQ(o.feed, "udp:0.0.0.0:5500");
  EXPECT_EQ(o.feed_protocol, (dir / "p.xml").string());
  EXPECT_EQ(o.feed_profile, (dir / "profile.toml").string());
  EXPECT_EQ(o.feed_from, "10.0.0.7");
  EXPECT_EQ(o.recordings, (dir / "flights").string());
  EXPECT_EQ(c.keys.size(), 12u);
}

// The options as a line a case can spell out.
std::string described(const ServeOptions& o) {
  std::ostringstream s;
  s << "port=" << o.port << " panel=" << o.panel.value_or("-") << " modules=" << o.modules.size()
    << " token=" << o.token.value_or("-") << " token_file=" << o.token_file.value_or("-")
    << " record=" << o.record.value_or("-") << " recordings=" << o.recordings.value_or("-");
  return s.str();
}

TEST(Config, TheCommandLineWins) {
  ServeConfig file;
  file.options.port = 9000;
  file.options.panel = "/cockpit/panel";
  file.options.token_file = "/state/token";
  file.options.recordings = "/state/flights";
  file.options.feed = "udp:5500";
  file.keys = {"port", "panel", "token_file", "recordings", "feed"};
  // What the command line gave, by key, and the options it set.
  const struct {
    std::set<std::string> given;
    ServeOptions command_line;
    const char* expected;
  } cases[] = {
      {{}, {}, "port=9000 panel=/cockpit/panel modules=0 token=- token_file=/state/token record=- recordings=/state/flights"},
      {{"port"}, {.port = 0}, "port=0 panel=/cockpit/panel modules=0 token=- token_file=/state/token record=- recordings=/state/flights"},
      // A module or a panel on the command line replaces the file's panel.
      {{"modules"}, {.modules = {"a.so"}}, "port=9000 panel=- modules=1 token=- token_file=/state/token record=- recordings=/state/flights"},
      {{"token"}, {.token = "tttttttttttttttt"}, "port=9000 panel=/cockpit/panel modules=0 token=tttttttttttttttt token_file=- record=- recordings=/state/flights"},
      {{"record"}, {.record = "f.toml"}, "port=9000 panel=/cockpit/panel modules=0 token=- token_file=/state/token record=f.toml recordings=-"},
  };
  ServeConfig without_feed = file;
  without_feed.keys.erase("feed");
  for (const auto& c : cases) {
    ServeOptions o = c.command_line;
    apply_serve_config(file, c.given, o);
    EXPECT_EQ(described(o), c.expected);
  }
  // The file's recordings wait for a feed; the command line's are its own.
  ServeOptions o;
  apply_serve_config(without_feed, {}, o);
  EXPECT_EQ(o.recordings, std::nullopt);
  o.recordings = "/mine";
  apply_serve_config(without_feed, {"recordings"}, o);
  EXPECT_EQ(o.recordings, "/mine");
}

// A TCP port held on 127.0.0.1 while this lives.
class HeldPort {
 public:
  HeldPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 1) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) == 0)
      port_ = ntohs(a.sin_port);
  }
  ~HeldPort() { ::close(fd_); }
  unsigned short port() const { return port_; }

 private:
  int fd_;
  unsigned short port_ = 0;
};

// The real serve: the file's port is taken, the command line's is not;
// the file's token file is still read.
TEST(ServeConfig, OverriddenOnTheCommandLineAndRefusedWithStatus2) {
  const fs::path dir = zaz_test::scratch("config", "serve");
  const HeldPort held;
  ASSERT_NE(held.port(), 0);
  zaz_test::put(dir / "token", "kept-token-0123456789\n");
  fs::permissions(dir / "token", fs::perms::owner_read | fs::perms::owner_write);
  zaz_test::put(dir / "serve.toml", "port = " + std::to_string(held.port()) + "\ntoken_file = \"token\"\n");
  {
    live::Serve serve({"--config", (dir / "serve.toml").string(), "--port", "0", ZAZ_MODULE_DIR "/Zazader_Airspeed.so"});
    EXPECT_NE(serve.port(), held.port());
    EXPECT_NE(serve.output().find("/?token=kept-token-0123456789 (1 gauges"), std::string::npos) << serve.output();
  }
  zaz_test::put(dir / "bad.toml", "# a bench for the hangar\nport = 0\n");
  const zaz_test::Outcome r = zaz_test::run_command(ZAZ_PANEL_HOST, "serve --config '" + (dir / "bad.toml").string() + "'", dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "panel-host: " + (dir / "bad.toml").string() + ":2: key 'port': must be 1..65535\n");
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace panel_host
