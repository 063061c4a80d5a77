// Whole files read within a limit, written, and replaced safely.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "files.h"

namespace {

namespace fs = std::filesystem;
using panel_host::FileError;

fs::path scratch(const std::string& name) {
  const fs::path dir = fs::path(testing::TempDir()) / "core_files" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::string files_slurp(const fs::path& p) {
  std::ostringstream s;
  s << std::ifstream(p, std::ios::binary).rdbuf();
  return s.str();
}

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

struct ReadCase {
  const char* what;
  std::string path;
  std::size_t limit;
  std::optional<FileError::Kind> refused;  // else read whole
  std::string says;                         // part of the message
};

TEST(Files, ReadsWholeFilesWithinTheirLimit) {
  const fs::path dir = scratch("read");
  const std::string big(100000, 'x');  // past the first chunk the reader takes
  put(dir / "big", big);
  put(dir / "empty", "");
  const std::string p = (dir / "big").string();
  const ReadCase cases[] = {
      {"exactly the limit", p, big.size(), std::nullopt, ""},
      {"one byte past it", p, big.size() - 1, FileError::Kind::too_large, p + ": cannot read the file: larger than 99999 bytes"},
      {"empty", (dir / "empty").string(), 0, std::nullopt, ""},
      {"missing", (dir / "none").string(), 10, FileError::Kind::missing, (dir / "none").string() + ": cannot open the file: no such file"},
      {"a folder", dir.string(), 10, FileError::Kind::not_a_file, "not a regular file"},
      // A device that never ends is refused before a byte is read.
      {"a device", "/dev/zero", 10, FileError::Kind::not_a_file, "/dev/zero: cannot open the file: not a regular file"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      const std::string text = panel_host::read_file(c.path, c.limit);
      EXPECT_FALSE(c.refused) << "read " << text.size() << " bytes";
      EXPECT_EQ(text, files_slurp(c.path));
    } catch (const FileError& e) {
      ASSERT_TRUE(c.refused) << e.what();
      EXPECT_EQ(e.kind(), *c.refused);
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(panel_host::read_file_bytes(p, big.size()), std::vector<uint8_t>(big.begin(), big.end()));
}

// A file that says it is empty and is not (as /proc's do): its size is a
// hint, never the end, and the limit still holds.
TEST(Files, ReadsPastASizeOfNothing) {
  if (fs::file_size("/proc/self/status") != 0) GTEST_SKIP() << "/proc says its sizes here";
  EXPECT_NE(panel_host::read_file("/proc/self/status", 1 << 20).find("Name:"), std::string::npos);
  EXPECT_THROW(panel_host::read_file("/proc/self/status", 10), FileError);
}

TEST(Files, WritesAFileOrSaysWhy) {
  const fs::path dir = scratch("write");
  put(dir / "f", "a longer text that was there before");
  panel_host::write_file((dir / "f").string(), "new");
  EXPECT_EQ(files_slurp(dir / "f"), "new");
  try {
    panel_host::write_file((dir / "no" / "f").string(), "x", "the picture");
    ADD_FAILURE() << "written";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), (dir / "no" / "f").string() + ": cannot write the picture: No such file or directory");
  }
}

struct ReplaceCase {
  const char* what;
  std::function<void(const fs::path& target)> plant;  // what stands at the target before
  std::optional<mode_t> mode;                         // asked for
  unsigned expected_mode;                             // 0: whatever the umask leaves
};

TEST(Files, ReplacesAFileWholeKeepingItsMode) {
  const ReplaceCase cases[] = {
      {"a private file stays private",
       [](const fs::path& t) {
         put(t, "old");
         ::chmod(t.c_str(), 0600);
       },
       {}, 0600},
      {"the mode asked for wins",
       [](const fs::path& t) {
         put(t, "old");
         ::chmod(t.c_str(), 0644);
       },
       0640, 0640},
      {"a new file gets the mode asked for", [](const fs::path&) {}, 0600, 0600},
      {"a new file", [](const fs::path&) {}, {}, 0},
      // Written through, a link would change a file anywhere.
      {"a link is replaced, not followed",
       [](const fs::path& t) { fs::create_symlink(t.parent_path() / "elsewhere", t); }, {}, 0},
  };
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = scratch("replace");
    put(dir / "elsewhere", "elsewhere");
    const fs::path target = dir / "file";
    c.plant(target);
    {
      const panel_host::OpenFile f = panel_host::replace_file(target.string(), "new text", c.mode);
      // Still open on the new file, to add to it.
      ASSERT_TRUE(panel_host::write_at(f.get(), "!", 8));
    }
    EXPECT_EQ(files_slurp(target), "new text!");
    EXPECT_FALSE(fs::is_symlink(target));
    if (c.expected_mode != 0) EXPECT_EQ(mode_of(target), c.expected_mode);
    EXPECT_EQ(files_slurp(dir / "elsewhere"), "elsewhere");
    EXPECT_FALSE(fs::exists(dir / "file.tmp"));
  }
}

TEST(Files, ReplacingWhereNothingCanBeWrittenLeavesNothing) {
  const fs::path dir = scratch("nowhere");
  try {
    panel_host::replace_file((dir / "no" / "file").string(), "text");
    ADD_FAILURE() << "written";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), "cannot write " + (dir / "no" / "file.tmp").string() + ": No such file or directory");
  }
  // The rename fails: the temporary goes and the folder in the way stays.
  fs::create_directories(dir / "folder" / "inside");
  EXPECT_THROW(panel_host::replace_file((dir / "folder").string(), "text"), FileError);
  EXPECT_TRUE(fs::is_directory(dir / "folder" / "inside"));
  EXPECT_FALSE(fs::exists(dir / "folder.tmp"));
}

}  // namespace
