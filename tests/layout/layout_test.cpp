// Gauge lines placed in windows: module files found, sizes taken from the
// line or the gauge, placeholders and why, the made-up panel, and how a
// window fits a screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fonts.h"
#include "panel_layout.h"
#include "render_compose.h"

namespace {

namespace fs = std::filesystem;
using namespace panel_host;

// Gives each test its own empty folder under the gtest temp folder, wiped first so files left by
// an earlier run cannot change which module files are found.
fs::path layout_scratch(const std::string& name) {
  const fs::path dir = fs::path(testing::TempDir()) / "layout_layout" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Only the file's existence matters to the lookup, so one byte is enough.
void touch(const fs::path& p) { std::ofstream(p) << "x"; }

// The panel folder is searched before the shared folders, and names match without regard to case.
// When a folder holds both extensions, the .gau wins (Tape.gau over Tape.so). Folder order
// outranks extension: the panel's .SO beats the shared .gau for Zazader_EICAS.
TEST(Modules, FoundInThePanelFolderThenTheGaugeFolders) {
  const fs::path dir = layout_scratch("find");
  const fs::path panel = dir / "panel", shared = dir / "Gauges";
  fs::create_directories(panel);
  fs::create_directories(shared);
  touch(panel / "zazader_eicas.SO");
  touch(panel / "Tape.so");
  touch(panel / "Tape.gau");
  touch(shared / "Zazader_EICAS.gau");
  touch(shared / "Other.so");
  // Outside.so sits above the panel folder; gauge04 names it through "../", which must be refused
  // rather than followed.
  touch(dir / "Outside.so");
  std::ofstream(panel / "panel.cfg") << "[Window00]\ngauge00=Zazader_EICAS!A,0,0\ngauge01=TAPE!B,0,0\n"
                                        "gauge02=Other!C,0,0\ngauge03=Nowhere!D,0,0\ngauge04=../Outside!E,0,0\n"
                                        "[Window01]\ngauge00=ZAZADER_EICAS!A,0,0\n";
  const PanelConfig cfg = read_panel(panel.string());
  // The second search folder does not exist. It is not an error, and it is still listed in the
  // missing-file message.
  const PanelModules m = find_panel_modules(cfg, {shared.string(), (dir / "not-there").string()});

  // Each distinct file appears once, in order of first use, so its position here is the module
  // index in `uses`.
  EXPECT_EQ(m.paths, (std::vector<std::string>{(panel / "zazader_eicas.SO").string(), (panel / "Tape.gau").string(),
                                               (shared / "Other.so").string()}));
  ASSERT_EQ(m.uses.size(), 2u);
  ASSERT_EQ(m.uses[0].size(), 5u);
  // One index per gauge line of Window00; -1 for the two lines that found no file.
  const int expected[] = {0, 1, 2, -1, -1};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(m.uses[0][i].module, expected[i]) << i;
  EXPECT_EQ(m.uses[0][3].missing, "no module file Nowhere.gau (or .so) in " + panel.string() + ", " + shared.string() +
                                      ", " + (dir / "not-there").string());
  EXPECT_EQ(m.uses[0][4].missing, "'../Outside' is not a module file name (no folders)");
  ASSERT_EQ(m.uses[1].size(), 1u);
  // A differently cased name in another window reuses index 0 rather than adding a second path.
  EXPECT_EQ(m.uses[1][0].module, 0) << "the same file, once";
}

// Expected position, size, module index and reason for one PlacedGauge; the reason is empty for a
// gauge that is drawn.
struct Placed {
  double x, y, w, h;
  int module;
  std::string reason;
};

// Size rules traced: with no size the gauge gets its natural 660 x 484. With one size, 330 wide
// gives 484 * 330 / 660 = 242 high. With two sizes, both are taken. A failed load given one size
// is square (30 x 30). The lowercase line still resolves to module 0 with no reason.
TEST(LayOut, PlacesEachLineOrSaysWhyNot) {
  const fs::path dir = layout_scratch("lay_out");
  // The config says Back.BMP; the expected background_file is back.bmp, so the lookup ignores
  // case. none.bmp does not exist and yields an empty file name.
  touch(dir / "back.bmp");
  const PanelConfig cfg = parse_panel(
      "[Window00]\n"
      "gauge00=Zazader_EICAS!Zazader_EICAS, 10, 20\n"
      "gauge01=zazader_eicas!ZAZADER_EICAS, 0, 0, 330\n"
      "gauge02=Zazader_EICAS!Zazader_EICAS, 5, 5, 100, 50\n"
      "gauge03=Zazader_EICAS!Foo, 0, 0\n"
      "gauge04=Broken!Broken, 1, 2, 30\n"
      "gauge05=Missing!Missing, 3, 4, 40, 20\n"
      "[Window01]\nsize_mm=300,200\nbackground_color=1,2,3\nfile=Back.BMP\n"
      "[Window02]\nfile=none.bmp\n",
      (dir / "panel.cfg").string());
  // Modules are given by hand so lay_out is tested without any file search. `uses` has one list
  // per window, and Windows 01 and 02 have no gauge lines.
  PanelModules modules;
  modules.paths = {"/g/Zazader_EICAS.so", "/g/Broken.so"};
  modules.uses = {
      {{0, ""}, {0, ""}, {0, ""}, {0, ""}, {1, ""}, {-1, "no module file Missing.gau (or .so) in /g"}}, {}, {}};
  // Each entry gives: whether it loaded, the gauge it holds, its natural size, and the load error.
  const std::vector<LoadedModule> loaded = {{true, "Zazader_EICAS", 660, 484, ""},
                                            {false, "", 0, 0, "/g/Broken.so: not a gauge module"}};
  const auto windows = lay_out(cfg, modules, loaded);
  ASSERT_EQ(windows.size(), 3u);

  // Window00's size comes from gauge00's far corner: 10 + 660 = 670 and 20 + 484 = 504.
  const Placed expected[] = {
      {10, 20, 660, 484, 0, ""},
      {0, 0, 330, 242, 0, ""},
      {5, 5, 100, 50, 0, ""},
      {0, 0, placeholder_size, placeholder_size, -1, "Zazader_EICAS.so holds Zazader_EICAS, not Foo"},
      {1, 2, 30, 30, -1, "/g/Broken.so: not a gauge module"},
      {3, 4, 40, 20, -1, "no module file Missing.gau (or .so) in /g"},
  };
  const WindowLayout& w = windows[0];
  ASSERT_EQ(w.gauges.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const PlacedGauge& g = w.gauges[i];
    const Placed& e = expected[i];
    SCOPED_TRACE(g.key);
    EXPECT_EQ(g.key, "gauge0" + std::to_string(i));
    EXPECT_EQ(std::vector<double>({g.x, g.y, g.w, g.h}), std::vector<double>({e.x, e.y, e.w, e.h}));
    EXPECT_EQ(g.module, e.module);
    EXPECT_EQ(g.reason, e.reason);
    // Only a placed gauge carries the module's natural width; placeholders keep 0.
    EXPECT_EQ(g.natural_w, e.module >= 0 ? 660 : 0);
  }
  // The label keeps the line's own "module!gauge" text, even for a placeholder.
  EXPECT_EQ(w.gauges[3].label, "Zazader_EICAS!Foo");
  // No size_mm: as far as its gauges reach.
  EXPECT_EQ(std::pair(w.width, w.height), std::pair(670.0, 504.0));
  // Without a title the window is named from its section number, and without background_color it
  // is black.
  EXPECT_EQ(w.title, "Window 00");
  EXPECT_EQ(w.background, (std::array<uint8_t, 3>{0, 0, 0}));

  // size_mm gives the window size directly, whatever its gauges reach.
  EXPECT_EQ(std::pair(windows[1].width, windows[1].height), std::pair(300.0, 200.0));
  EXPECT_EQ(windows[1].background, (std::array<uint8_t, 3>{1, 2, 3}));
  EXPECT_EQ(windows[1].background_file, (dir / "back.bmp").string());
  EXPECT_EQ(windows[2].background_file, "");
  // A window with no gauges and no size still gets 1 x 1, never zero.
  EXPECT_EQ(std::pair(windows[2].width, windows[2].height), std::pair(1.0, 1.0)) << "nothing in it";
}

// The made-up panel puts each gauge exactly where `panel`'s picture has it.
TEST(DefaultLayout, MatchesThePanelPicture) {
  // Paths and loaded results are parallel: entry i of one describes entry i of the other.
  const std::vector<std::string> paths = {"/m/Zazader_Airspeed.so", "/m/Broken.so", "/m/Zazader_BckupAirspeed.so"};
  const std::vector<LoadedModule> loaded = {{true, "Zazader_Airspeed", 101, 330, ""},
                                            {false, "", 0, 0, "/m/Broken.so: cannot open"},
                                            {true, "Zazader_BckupAirspeed", 342, 345, ""}};
  const auto windows = default_layout(paths, loaded);
  ASSERT_EQ(windows.size(), 4u);

  // Solid tiles of the same sizes and captions, composed as `panel` does.
  const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF};
  // The failed module has no gauge name, so its caption and title come from its file name without
  // folder or extension.
  const std::string captions[] = {"Zazader_Airspeed", "Broken", "Zazader_BckupAirspeed"};
  std::vector<SurfacePtr> surfaces;
  std::vector<Tile> tiles;
  // Each tile is sized to the placed gauge; the broken one is placeholder_size square.
  for (int i = 0; i < 3; ++i) {
    const PlacedGauge& g = windows[0].gauges[i];
    surfaces.emplace_back(cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(g.w), int(g.h)));
    cairo_t* cr = cairo_create(surfaces.back().get());
    cairo_set_source_rgb(cr, (colours[i] >> 16) / 255.0, ((colours[i] >> 8) & 0xFF) / 255.0,
                         (colours[i] & 0xFF) / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    tiles.push_back({surfaces.back().get(), captions[i]});
  }
  FontBook fonts;
  SurfacePtr picture = compose_grid(tiles, 3, 1.0, panel_ground, fonts);
  cairo_surface_flush(picture.get());
  // Reads a pixel as 0xRRGGBB, masking off the top byte of the cairo pixel.
  const auto at = [&](int x, int y) {
    const unsigned char* d = cairo_image_surface_get_data(picture.get());
    return *reinterpret_cast<const uint32_t*>(d + y * cairo_image_surface_get_stride(picture.get()) + 4 * x) & 0xFFFFFF;
  };

  const WindowLayout& panel = windows[0];
  EXPECT_EQ(panel.title, "Panel");
  // At scale 1.0 the panel's design units are the composed picture's pixels.
  EXPECT_EQ(panel.width, cairo_image_surface_get_width(picture.get()));
  EXPECT_EQ(panel.height, cairo_image_surface_get_height(picture.get()));
  const uint32_t ground = (panel.background[0] << 16) | (panel.background[1] << 8) | panel.background[2];
  EXPECT_EQ(at(0, 0), ground);
  for (int i = 0; i < 3; ++i) {
    const PlacedGauge& g = panel.gauges[i];
    SCOPED_TRACE(i);
    // All four corner pixels must be the tile's colour. The pixel just left of the tile must be
    // ground, so the tile is neither shifted nor cropped.
    const int x0 = int(g.x), y0 = int(g.y), x1 = int(g.x + g.w) - 1, y1 = int(g.y + g.h) - 1;
    for (auto [x, y] : {std::pair(x0, y0), std::pair(x1, y0), std::pair(x0, y1), std::pair(x1, y1)})
      EXPECT_EQ(at(x, y), colours[i]) << x << ", " << y;
    EXPECT_EQ(at(x0 - 1, y0), ground);
  }
  EXPECT_EQ(panel.gauges[1].module, -1);
  EXPECT_EQ(panel.gauges[1].reason, "/m/Broken.so: cannot open");
  EXPECT_EQ(panel.gauges[2].label, "Zazader_BckupAirspeed!Zazader_BckupAirspeed");

  const std::pair<std::string, std::pair<double, double>> alone[] = {{"Zazader_Airspeed", {101, 330}},
                                                                     {"Broken", {placeholder_size, placeholder_size}},
                                                                     {"Zazader_BckupAirspeed", {342, 345}}};
  // Windows 1 to 3 each hold one gauge alone at the origin, sized to its natural size or the
  // placeholder.
  for (int k = 1; k <= 3; ++k) {
    const WindowLayout& w = windows[k];
    EXPECT_EQ(w.number, k);
    EXPECT_EQ(w.title, alone[k - 1].first);
    EXPECT_EQ(std::pair(w.width, w.height), alone[k - 1].second);
    ASSERT_EQ(w.gauges.size(), 1u);
    EXPECT_EQ(std::pair(w.gauges[0].x, w.gauges[0].y), std::pair(0.0, 0.0));
    EXPECT_EQ(w.gauges[0].module, k == 2 ? -1 : k - 1);
  }
}

// The scale is the smaller of the two ratios, and the window is centred. For example, 3 x 2 on 100
// x 50 gives min(33.3, 25) = 25, so 75 x 50 with (100 - 75) / 2 = 12.5 floored to 12 on the left.
// With 203 wide, the 3 spare pixels split into 1 on the left and 2 on the right.
TEST(Fit, KeepsTheProportionsCentred) {
  struct Case {
    double ww, wh;
    int cw, ch;
    double scale;
    PixelRect window;
  };
  const Case cases[] = {
      {100, 50, 200, 100, 2, {0, 0, 200, 100}},    // exact
      {100, 50, 300, 100, 2, {50, 0, 200, 100}},   // bars left and right
      {100, 50, 203, 100, 2, {1, 0, 200, 100}},    // an odd pixel goes right
      {100, 50, 200, 301, 2, {0, 100, 200, 100}},  // bars above and below
      {3, 2, 100, 50, 25, {12, 0, 75, 50}},
      {342, 346, 513, 519, 1.5, {0, 0, 513, 519}},  // an even design size at 1.5
  };
  for (const Case& c : cases) {
    WindowLayout w;
    w.width = c.ww;
    w.height = c.wh;
    const Fit f = fit_window(w, c.cw, c.ch);
    EXPECT_DOUBLE_EQ(f.scale, c.scale) << c.ww << "x" << c.wh << " on " << c.cw << "x" << c.ch;
    EXPECT_EQ(f.window, c.window) << c.ww << "x" << c.wh << " on " << c.cw << "x" << c.ch;
  }
}

TEST(Place, RoundsEdgesSoNeighboursMeet) {
  struct Case {
    double x, y, w, h, scale;
    int ox, oy;
    PixelRect expected;
  };
  const Case cases[] = {
      {0, 0, 1, 1, 1.5, 0, 0, {0, 0, 2, 2}},  // 0 .. 1.5 rounds to 2
      {1, 1, 1, 1, 1.5, 0, 0, {2, 2, 1, 1}},  // its neighbour starts there: 1.5 .. 3
      {10, 5, 20, 10, 2, 7, 3, {27, 13, 40, 20}},
      {0.2, 0.2, 0.2, 0.2, 1, 0, 0, {0, 0, 1, 1}},  // at least a pixel
      {-1.5, 0, 3, 1, 1, 0, 0, {-2, 0, 4, 1}},      // halves away from zero
      {1e6, 1e6, 1e6, 1e6, 16, 0, 0, {16000000, 16000000, 16000000, 16000000}},
  };
  for (const Case& c : cases) {
    PlacedGauge g;
    g.x = c.x;
    g.y = c.y;
    g.w = c.w;
    g.h = c.h;
    EXPECT_EQ(place_gauge(g, c.scale, c.ox, c.oy), c.expected) << c.x << "," << c.y << " at " << c.scale;
  }
}

}  // namespace
