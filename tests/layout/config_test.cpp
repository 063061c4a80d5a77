// panel.cfg as simmers write it: what the reader takes, what it skips and
// says, and gauge lines rewritten with every other byte left alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "../support/scratch.h"
#include "panel_config.h"
#include "panel_rewrite.h"

namespace {

namespace fs = std::filesystem;
using panel_host::GaugeMove;
using panel_host::PanelConfig;
using panel_host::PanelError;

// The config in a few lines that a case can spell out whole.
std::string describe(const PanelConfig& p) {
  std::ostringstream s;
  // Doubles go through a default ostream, so 3.5 stays 3.5 and 1024 prints with no decimals.
  const auto n = [](double v) {
    std::ostringstream o;
    o << v;
    return o.str();
  };
  for (const auto& w : p.windows) {
    s << "window " << w.number << " \"" << w.title << "\"";
    if (w.size_mm) s << " size " << n(w.size_mm->first) << "x" << n(w.size_mm->second);
    // The int cast makes each colour channel print as a number, whatever the element type.
    if (w.background)
      s << " colour " << int((*w.background)[0]) << "," << int((*w.background)[1]) << "," << int((*w.background)[2]);
    if (!w.file.empty()) s << " file " << w.file;
    // As the expected strings show, kept keys come out in name order (ident, position, visible,
    // window_pos, window_size), not in file order, and window_size_ratio is not among them.
    for (const auto& [k, v] : w.kept) s << " " << k << "=" << v;
    s << "\n";
    for (const auto& g : w.gauges) {
      s << "  " << g.key << "@" << g.line << " " << g.module << "!" << g.gauge << " " << n(g.x) << "," << n(g.y);
      if (g.w) s << " w" << n(*g.w);
      if (g.h) s << " h" << n(*g.h);
      s << "\n";
    }
  }
  for (const auto& v : p.virtual_cockpits) s << "vc " << v << "\n";
  for (const auto& e : p.problems) s << e << "\n";
  return s.str();
}

struct ReadCase {
  const char* what;
  std::string text;
  std::string expected;
};

TEST(Reader, TakesWhatSimmersWrite) {
  // In "every key", fields after H (the 1 and "extra" of gauge03) are dropped, and a window named
  // in [Window Titles] takes that title, while others get "Window NN".
  const ReadCase cases[] = {
      {"every key",
       "[Window Titles]\nWindow00=Main panel\nWindow01=Overhead\n"
       "[Window00]\nsize_mm=1024,768\nbackground_color=10,20,30\nfile=Panel.bmp\nvisible=1\nident=MAIN_PANEL\n"
       "position=7\nwindow_pos=0.0,0.0\nwindow_size=1.0,0.5\nwindow_size_ratio=1.0\n"
       "gauge00=A!B, 1, 2\ngauge01=A!C, 3.5, -4, 50\ngauge02=D!E, 5, 6, 70, 80\ngauge03=D!E, 7, 8, 9, 10, 1, extra\n"
       "[Window01]\ngauge00=F!G,0,0\n",
       "window 0 \"Main panel\" size 1024x768 colour 10,20,30 file Panel.bmp ident=MAIN_PANEL position=7 visible=1 "
       "window_pos=0.0,0.0 window_size=1.0,0.5\n"
       "  gauge00@14 A!B 1,2\n  gauge01@15 A!C 3.5,-4 w50\n  gauge02@16 D!E 5,6 w70 h80\n"
       "  gauge03@17 D!E 7,8 w9 h10\n"
       "window 1 \"Overhead\"\n  gauge00@19 F!G 0,0\n"},
      {"comments, blank lines and spaces",
       "// a panel\n; another comment\n\n[Window00]   // main\n  size_mm = 100 , 50   ; design space\n"
       "gauge00 = A ! B , 1 , 2 // at the left\ngauge01=A!B, 3, 4 ; and here\n",
       "window 0 \"Window 00\" size 100x50\n  gauge00@6 A!B 1,2\n  gauge01@7 A!B 3,4\n"},
      {"letter case of sections, keys and names",
       "[WINDOW TITLES]\nWINDOW03=Radios\n[window03]\nSIZE_MM=10,10\nBackground_Color=1,2,3\nGAUGE00=Mod!Gau, 1, 1\n",
       "window 3 \"Radios\" size 10x10 colour 1,2,3\n  GAUGE00@6 Mod!Gau 1,1\n"},
      {"CRLF and a UTF-8 mark", "\xEF\xBB\xBF[Window00]\r\ngauge00=A!B, 1, 2\r\nsize_mm=4,5\r\n",
       "window 0 \"Window 00\" size 4x5\n  gauge00@2 A!B 1,2\n"},
      {"windows in window_pos order, then by number; a number of any digits",
       "[Window2]\nwindow_pos=0.5,0\n[Window001]\n[Window00]\nwindow_pos=0.5,0\n[Window03]\nwindow_pos=0.1,0.9\n",
       "window 3 \"Window 03\" window_pos=0.1,0.9\nwindow 0 \"Window 00\" window_pos=0.5,0\n"
       "window 2 \"Window 02\" window_pos=0.5,0\nwindow 1 \"Window 01\"\n"},
      {"virtual cockpits listed, their gauges not laid out",
       "[Window00]\n[VCockpit01]\nsize_mm=512,512\ngauge00=A!B, 0, 0\n[vcockpit02]\n",
       "window 0 \"Window 00\"\nvc VCockpit01\nvc vcockpit02\n"},
      {"the first of a section or key counts",
       "[Window00]\nsize_mm=1,2\nsize_mm=3,4\ngauge00=A!B,1,1\ngauge00=C!D,2,2\n[Window00]\ngauge01=E!F,0,0\n",
       "window 0 \"Window 00\" size 1x2\n  gauge00@4 A!B 1,1\n"
       "panel.cfg:5: gauge00 again in this window: the first one is used\n"
       "panel.cfg:6: [Window00] again: the first one is used, this one is skipped\n"},
      {"malformed lines, skipped and said",
       "gauge00=A!B, 1, 2\n[Window00]\ngauge00=AB, 1, 2\ngauge01=A!B, x, 2\ngauge02=A!B, 1\ngauge03=A!B, 1, 2, 0\n"
       "gauge04=A!B, 1, 2, 3, -4\ngauge05=!B, 1, 2\nsize_mm=100\nbackground_color=0,0,256\njust words\n=5\n"
       "gauge08=A!B, 2000000, 2\nbackground_color=1.5,0,0\n[Window01\ngauge06=A!B, 1, 2\n[Views]\ngauge07=A!B, 1, 2\n",
       "window 0 \"Window 00\"\n"
       "panel.cfg:1: gauge00 is outside a [WindowNN] section\n"
       "panel.cfg:3: gauge00: expected MODULE!GAUGE, X, Y[, W[, H]]: no '!' in 'AB'\n"
       "panel.cfg:4: gauge01: X and Y must be numbers\n"
       "panel.cfg:5: gauge02: X and Y must be numbers\n"
       "panel.cfg:6: gauge03: W must be a number more than 0 and at most 1000000, not '0'\n"
       "panel.cfg:7: gauge04: H must be a number more than 0 and at most 1000000, not '-4'\n"
       "panel.cfg:8: gauge05: expected MODULE!GAUGE: a name is empty in '!B'\n"
       "panel.cfg:9: size_mm must be W,H: two numbers more than 0 and at most 1000000\n"
       "panel.cfg:10: background_color must be R,G,B: three whole numbers from 0 to 255\n"
       "panel.cfg:11: neither key=value nor a [section]\n"
       "panel.cfg:12: neither key=value nor a [section]\n"
       "panel.cfg:13: gauge08: X and Y must be within 1000000 of 0\n"
       "panel.cfg:14: background_color must be R,G,B: three whole numbers from 0 to 255\n"
       "panel.cfg:15: neither key=value nor a [section]\n"
       "panel.cfg:18: gauge07 is outside a [WindowNN] section\n"},
  };
  // Every case is parsed under the same path, so each problem starts with the bare name
  // "panel.cfg" and its line.
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(describe(panel_host::parse_panel(c.text, "/some/aircraft/panel/panel.cfg")), c.expected);
  }
}

TEST(Reader, KnowsWhereThePanelLies) {
  // The path is kept with its letter case as given.
  const PanelConfig p = panel_host::parse_panel("[Window00]\n", "/a/b/Panel.CFG");
  EXPECT_EQ(p.path, "/a/b/Panel.CFG");
  EXPECT_EQ(p.folder, "/a/b");
  // A bare file name has "." as its folder.
  EXPECT_EQ(panel_host::parse_panel("[Window00]\n", "panel.cfg").folder, ".");
}

using zaz_test::put;
using zaz_test::slurp;

// Each test gets its own named folder under one scratch root.
fs::path scratch(const std::string& name) { return zaz_test::scratch("layout_config", name); }

// A folder or the file itself leads to the same config; found through the folder, the path still
// carries the file's own spelling, PANEL.Cfg.
TEST(Reader, ReadsAFileOrTheOneInAFolder) {
  const fs::path dir = scratch("folder");
  put(dir / "PANEL.Cfg", "[Window05]\n");
  for (const fs::path& p : {dir, dir / "PANEL.Cfg"}) {
    const PanelConfig c = panel_host::read_panel(p.string());
    ASSERT_EQ(c.windows.size(), 1u);
    EXPECT_EQ(c.windows[0].number, 5);
    EXPECT_EQ(c.path, (dir / "PANEL.Cfg").string());
  }
}

TEST(Reader, RefusesWhatIsNoPanelNamingTheFile) {
  const fs::path dir = scratch("refusals");
  put(dir / "scenario.toml", "[variables]\n0x3D = 250\n");
  fs::create_directories(dir / "empty");
  // (4u << 20) + 1 is 4194305 bytes, one past 4 MiB, all of it ';' comment, so only its size keeps
  // it from being read.
  put(dir / "huge.cfg", std::string((4u << 20) + 1, ';'));
  const std::pair<fs::path, std::string> cases[] = {
      {dir / "scenario.toml", (dir / "scenario.toml").string() + ": not a panel: no [WindowNN] section"},
      {dir / "missing.cfg", (dir / "missing.cfg").string() + ": no such file or folder"},
      {dir / "empty", (dir / "empty").string() + ": no panel.cfg in this folder"},
      {dir / "huge.cfg", (dir / "huge.cfg").string() + ": larger than 4 MiB: not a panel.cfg"},
  };
  // Every path must throw a PanelError with exactly this message; returning at all counts as a
  // failure.
  for (const auto& [path, message] : cases) {
    try {
      panel_host::read_panel(path.string());
      ADD_FAILURE() << path << " was read";
    } catch (const PanelError& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
}

// A text before, the moves given, and the exact text expected after.
struct RewriteCase {
  const char* what;
  std::string before;
  std::vector<GaugeMove> moves;
  std::string after;
};

TEST(Rewrite, ChangesOnlyTheLinesMoved) {
  // Moves are brace-listed as window number, key, X, Y, W, H, as the expected texts show; only the
  // key in the given window changes, so [Window01]'s gauge00 stays as it was.
  const RewriteCase cases[] = {
      {"CRLF, a mark, a comment and fields after H kept",
       "\xEF\xBB\xBF// panel\r\n[Window00]\r\nsize_mm=800,600\r\n"
       "Gauge00=Mod!Gau, 10, 20, 30, 40, 1, x   // the EICAS\r\ngauge01=Mod!Other, 1, 2\r\n[Window01]\r\n"
       "gauge00=Mod!Gau, 10, 20, 30, 40\r\n",
       {{0, "gauge00", 12, 22.5, 100, 50.25}},
       "\xEF\xBB\xBF// panel\r\n[Window00]\r\nsize_mm=800,600\r\n"
       "Gauge00=Mod!Gau, 12, 22.5, 100, 50.25, 1, x   // the EICAS\r\ngauge01=Mod!Other, 1, 2\r\n[Window01]\r\n"
       "gauge00=Mod!Gau, 10, 20, 30, 40\r\n"},
      {"tight commas stay tight; W and H written where there were none; no final newline",
       "[window01]\ngauge00 = A!B,1,2 ;x\n[Window02]\nGAUGE07=A!B,1,2",
       {{2, "gauge07", 1.23456, -0.0001, 7, 8}, {1, "GAUGE00", 3, 4, 5, 6}},
       "[window01]\ngauge00 = A!B,3,4,5,6 ;x\n[Window02]\nGAUGE07=A!B,1.235,0,7,8"},
      {"the first of a doubled key is the one the reader took",
       "[Window00]\ngauge00=A!B, 1, 1\ngauge00=C!D, 2, 2\n",
       {{0, "gauge00", 9, 9, 9, 9}},
       "[Window00]\ngauge00=A!B, 9, 9, 9, 9\ngauge00=C!D, 2, 2\n"},
  };
  for (const RewriteCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(panel_host::rewrite_gauge_lines(c.before, c.moves, "panel.cfg"), c.after);
  }
}

TEST(Rewrite, RefusesAMoveItCannotWrite) {
  // gauge01 is a malformed line, so it counts as no gauge line at all.
  const std::string text = "[Window00]\ngauge00=A!B, 1, 1\ngauge01=broken\n";
  // At three decimals a W of 0.0004 would be written as 0, so it is refused though it is more than
  // 0.
  const std::pair<GaugeMove, std::string> cases[] = {
      {{0, "gauge09", 1, 1, 1, 1}, "panel.cfg: no gauge line gauge09 in [Window00]"},
      {{0, "gauge01", 1, 1, 1, 1}, "panel.cfg: no gauge line gauge01 in [Window00]"},
      {{1, "gauge00", 1, 1, 1, 1}, "panel.cfg: no gauge line gauge00 in [Window01]"},
      {{0, "gauge00", 1, 1, 0.0004, 1}, "panel.cfg: gauge00 in [Window00]: W and H must be more than 0"},
      {{0, "gauge00", std::nan(""), 1, 1, 1},
       "panel.cfg: gauge00 in [Window00]: a place or size that is not a number within 1000000 of 0"},
  };
  for (const auto& [move, message] : cases) {
    try {
      panel_host::rewrite_gauge_lines(text, {move}, "panel.cfg");
      ADD_FAILURE() << message;
    } catch (const PanelError& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
}

TEST(Rewrite, SavesThroughABackup) {
  const fs::path dir = scratch("save");
  const fs::path file = dir / "panel.cfg";
  const std::string before = "[Window00]\r\ngauge00=A!B, 1, 1 ; here\r\n";
  put(file, before);
  ::chmod(file.c_str(), 0640);
  // Given the folder, the save finds panel.cfg there, writes the moved line and keeps the old text
  // as panel.cfg.bak.
  panel_host::save_gauge_lines(dir.string(), {{0, "gauge00", 5, 6, 7, 8}});
  EXPECT_EQ(slurp(file), "[Window00]\r\ngauge00=A!B, 5, 6, 7, 8 ; here\r\n");
  EXPECT_EQ(slurp(dir / "panel.cfg.bak"), before);
  // Only the permission bits are compared.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0640));
  // Nothing else left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);

  // A move it refuses leaves the file and its backup as they were.
  EXPECT_THROW(panel_host::save_gauge_lines(file.string(), {{0, "gauge01", 1, 1, 1, 1}}), PanelError);
  // The backup still holds the first text: a refused save neither writes the file nor refreshes
  // the backup.
  EXPECT_EQ(slurp(file), "[Window00]\r\ngauge00=A!B, 5, 6, 7, 8 ; here\r\n");
  EXPECT_EQ(slurp(dir / "panel.cfg.bak"), before);
}


// Lines and names past their bounds are skipped, each with its line, so
// that what the bench tells a page of a panel stays small.
TEST(Reader, SkipsLinesAndNamesPastTheirBounds) {
  // 256 characters is the longest name taken; 257 is one past it.
  const std::string name(257, 'n'), fits(256, 'f');
  const ReadCase cases[] = {
      {"a line longer than 4 KiB",
       "[Window00]\ngauge00=A!" + std::string(4090, 'b') + ", 1, 2\ngauge00=A!B, 3, 4\n",
       "window 0 \"Window 00\"\n  gauge00@3 A!B 3,4\npanel.cfg:2: a line longer than 4 KiB\n"},
      {"a section line longer than 4 KiB: its lines belong to no window",
       "[Window00]\n[Window01" + std::string(4096, ' ') + "]\ngauge00=A!B, 1, 2\n",
       "window 0 \"Window 00\"\npanel.cfg:2: a line longer than 4 KiB\n"},
      {"a module or gauge name of 257 characters; 256 is taken",
       "[Window00]\ngauge00=" + name + "!B, 1, 2\ngauge01=A!" + name + ", 1, 2\ngauge02=A!" + fits + ", 1, 2\n",
       "window 0 \"Window 00\"\n  gauge02@4 A!" + fits + " 1,2\n"
       "panel.cfg:2: gauge00: a module or gauge name longer than 256 characters\n"
       "panel.cfg:3: gauge01: a module or gauge name longer than 256 characters\n"},
      {"a control character in a name", "[Window00]\ngauge00=A!B\x01" "C, 1, 2\n",
       "window 0 \"Window 00\"\npanel.cfg:2: gauge00: a module or gauge name with a control character\n"},
      {"a window title of 257 characters", "[Window Titles]\nWindow00=" + name + "\n[Window00]\n",
       "window 0 \"Window 00\"\npanel.cfg:2: Window00: a title longer than 256 characters\n"},
      {"a gauge key longer than a saved layout may name",
       "[Window00]\ngauge" + std::string(60, '0') + "1=A!B, 1, 2\n",
       "window 0 \"Window 00\"\npanel.cfg:2: a gauge key longer than 64 characters\n"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(describe(panel_host::parse_panel(c.text, "/some/aircraft/panel/panel.cfg")), c.expected);
  }
}

TEST(Reader, TakesAtMostSoManyGaugeLinesAndWindows) {
  std::string text;
  for (int w = 0; w < 300; ++w) {
    text += "[Window" + std::to_string(w) + "]\n";
    for (int g = 0; g < 10; ++g) text += "gauge" + std::to_string(g) + "=A!B, 1, 2\n";
  }
  const PanelConfig p = panel_host::parse_panel(text, "panel.cfg");
  // Windows 0 to 255 are taken; those past the gauge bound stay, with no gauges.
  EXPECT_EQ(p.windows.size(), 256u);
  std::size_t lines = 0;
  for (const auto& w : p.windows) lines += w.gauges.size();
  EXPECT_EQ(lines, 1024u);
  // The first one past the bound is said with its line.
  EXPECT_NE(std::find(p.problems.begin(), p.problems.end(),
                      "panel.cfg:1128: gauge4: more than 1024 gauge lines in the panel"),
            p.problems.end());
  EXPECT_NE(std::find(p.problems.begin(), p.problems.end(),
                      "panel.cfg:2817: [Window256]: more than 256 windows; the section is skipped"),
            p.problems.end());
}

TEST(Rewrite, AKeyMovedTwiceTakesTheFirstMove) {
  // The second move names the same key in other letter case, and only the first is applied.
  EXPECT_EQ(panel_host::rewrite_gauge_lines("[Window00]\ngauge00=A!B, 1, 1\n",
                                            {{0, "gauge00", 5, 5, 5, 5}, {0, "GAUGE00", 7, 7, 7, 7}}, "panel.cfg"),
            "[Window00]\ngauge00=A!B, 5, 5, 5, 5\n");
}

// Files it must not write: the file and everything beside it stay as
// they were, and the error names the file as the caller shows it.
TEST(Rewrite, RefusesFilesItMustNotWrite) {
  const std::string before = "[Window00]\ngauge00=A!B, 1, 1\n";
  struct Case {
    const char* what;
    std::function<fs::path(const fs::path& dir)> make;  // returns the panel.cfg to save into
    std::string says;
  };
  // Each case builds its file in a folder of its own, named by the first letter of its
  // description.
  const Case cases[] = {
      {"read-only",
       [&](const fs::path& dir) {
         put(dir / "panel.cfg", before);
         ::chmod((dir / "panel.cfg").c_str(), 0444);
         return dir / "panel.cfg";
       },
       "panel.cfg: read-only: make it writable to save the layout"},
      {"a symbolic link to a file elsewhere",
       [&](const fs::path& dir) {
         fs::create_directories(dir / "elsewhere");
         put(dir / "elsewhere" / "real.cfg", before);
         fs::create_directories(dir / "panel");
         fs::create_symlink(dir / "elsewhere" / "real.cfg", dir / "panel" / "panel.cfg");
         return dir / "panel" / "panel.cfg";
       },
       "panel.cfg: a symbolic link: the layout is saved only into a panel.cfg that is a file itself"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = scratch(std::string("refused-") + c.what[0]);
    const fs::path file = c.make(dir);
    std::vector<fs::path> listed_before;
    // Everything under the folder, listed before the save, so that a backup or temporary file left
    // behind would show.
    for (const auto& e : fs::recursive_directory_iterator(dir)) listed_before.push_back(e.path());
    try {
      // The third argument is the name the error shows, so the message begins "panel.cfg:"
      // whatever the real path.
      panel_host::save_gauge_lines(file.string(), {{0, "gauge00", 5, 6, 7, 8}}, "panel.cfg");
      ADD_FAILURE() << "saved";
    } catch (const PanelError& e) {
      EXPECT_EQ(e.what(), c.says);
    }
    std::vector<fs::path> listed_after;
    for (const auto& e : fs::recursive_directory_iterator(dir)) listed_after.push_back(e.path());
    EXPECT_EQ(listed_after, listed_before) << "nothing written beside it";
    // slurp reads through the link, so for the link case this checks that the target stayed as it
    // was.
    EXPECT_EQ(slurp(file), before);
  }
}

}  // namespace
