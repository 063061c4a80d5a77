// The token kept in a file: made once, private whatever the umask, the same
// across starts and for starts racing each other; a file others may read,
// or one without a usable token, refused before the bench starts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "command_line.h"
#include "live_support.h"
#include "token_file.h"

namespace panel_host {
namespace {

namespace fs = std::filesystem;

// The token in the address serve printed.
std::string printed_token(const std::string& output) {
  const auto at = output.find("?token=");
  if (at == std::string::npos) return {};
  return output.substr(at + 7, output.find(' ', at) - at - 7);
}

TEST(TokenFile, MadeOnceThenKeptAcrossStarts) {
  const fs::path dir = zaz_test::scratch("token", "kept");
  const std::string file = (dir / "token").string();
  // A umask that would leave a plainly created file open to all.
  const mode_t was = ::umask(0);
  std::string first;
  {
    live::Serve serve({"--port", "0", "--token-file", file, ZAZ_MODULE_DIR "/Zazader_Airspeed.so"});
    first = printed_token(serve.output());
  }
  ::umask(was);
  ASSERT_EQ(first.size(), 32u) << first;
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(zaz_test::slurp(file), first + "\n");
  live::Serve again({"--port", "0", "--token-file", file, ZAZ_MODULE_DIR "/Zazader_Airspeed.so"});
  EXPECT_EQ(printed_token(again.output()), first);
  // Nothing left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// Starts that find no file at once: every one takes the token that landed.
TEST(TokenFile, StartsRacingAgreeOnOneToken) {
  const fs::path dir = zaz_test::scratch("token", "race");
  for (int round = 0; round < 20; ++round) {
    const std::string file = (dir / ("token" + std::to_string(round))).string();
    std::atomic<int> made = 0;
    std::vector<std::string> got(6);
    std::vector<std::thread> starts;
    for (std::size_t i = 0; i < got.size(); ++i)
      starts.emplace_back([&, i] {
        got[i] = lasting_token(file, [&] { return "token-of-start-" + std::to_string(made++) + "-0123456789"; });
      });
    for (auto& t : starts) t.join();
    for (const std::string& g : got) EXPECT_EQ(g + "\n", zaz_test::slurp(file));
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 20);
}

struct Refusal {
  const char* name;
  const char* content;  // nullptr: a folder in its place
  fs::perms perms;
  const char* says;
};

class TokenFileRefused : public testing::TestWithParam<Refusal> {};

TEST_P(TokenFileRefused, BeforeTheBenchStarts) {
  const Refusal& c = GetParam();
  const fs::path dir = zaz_test::scratch("token", c.name);
  const fs::path file = dir / "token";
  if (c.content != nullptr) zaz_test::put(file, c.content);
  else fs::create_directory(file);
  fs::permissions(file, c.perms);
  const zaz_test::Outcome r =
      zaz_test::run_command(ZAZ_PANEL_HOST, "serve --port 0 --token-file '" + file.string() + "'", dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("the bench is at"), std::string::npos) << r.out;
  if (c.content != nullptr) EXPECT_EQ(zaz_test::slurp(file), c.content);  // left as it was
}

constexpr auto private_file = fs::perms::owner_read | fs::perms::owner_write;

INSTANTIATE_TEST_SUITE_P(
    Token, TokenFileRefused,
    testing::Values(
        Refusal{"others_read", "0123456789abcdef0123\n", private_file | fs::perms::group_read | fs::perms::others_read,
                "group or others may read or change the token file (mode 0644): chmod 600"},
        Refusal{"group_writes", "0123456789abcdef0123\n", private_file | fs::perms::group_write, "(mode 0620)"},
        Refusal{"empty", "", private_file, "holds no usable token"},
        Refusal{"short", "abc\n", private_file, "holds no usable token"},
        Refusal{"two_lines", "0123456789abcdef0123\nmore\n", private_file, "holds no usable token"},
        Refusal{"a_folder", nullptr, fs::perms::owner_all, "not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TokenFile, NotBesideATokenNorInAFolderThatIsNot) {
  const fs::path dir = zaz_test::scratch("token", "elsewhere");
  const auto both = zaz_test::run_command(
      ZAZ_PANEL_HOST, "serve --port 0 --token 0123456789abcdef0123 --token-file '" + (dir / "t").string() + "'", dir);
  EXPECT_EQ(both.status, 2);
  EXPECT_NE(both.err.find("excludes"), std::string::npos) << both.err;
  const auto nowhere =
      zaz_test::run_command(ZAZ_PANEL_HOST, "serve --port 0 --token-file '" + (dir / "no/t").string() + "'", dir);
  EXPECT_EQ(nowhere.status, 2);
  EXPECT_NE(nowhere.err.find("cannot make the token file: No such file or directory"), std::string::npos)
      << nowhere.err;
}

}  // namespace
}  // namespace panel_host
