/*
 * Turns a parsed panel into windows of placed gauges, in a set order of calls. find_panel_modules
 * resolves each gauge line's module name to one file path, listing each path once, and records a
 * Use for every line. The caller's LoadedModule list is then read by the same index as those
 * paths. lay_out joins each window's Uses with those loaded results, giving each gauge line either
 * a sized gauge or a placeholder with a reason. default_layout makes a panel from bare modules
 * with the grid that `panel` uses, and fit_window and place_gauge turn design units into device
 * pixels.
 */
#include "panel_layout.h"
#include "cairo_types.h"
#include "text.h"

#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>

#include "fonts.h"
#include "render_compose.h"
#include "zaz/convert.h"

namespace panel_host {

namespace fs = std::filesystem;

namespace {


// Both names are lowered before comparing, so "Altimeter" and "ALTIMETER" count as the same.
bool same_name(const std::string& a, const std::string& b) { return ascii_lower(a) == ascii_lower(b); }

// The regular files of folders, by name in lower case, each folder read
// once. Of names that differ only in letter case the first in sorted order
// is taken, so a run does not depend on the order the folder lists them.
class Folders {
 public:
  // A folder is listed on its first lookup only. If that listing fails, the folder keeps an empty
  // map, so every later lookup in it returns nullopt without reading it again.
  std::optional<std::string> find(const std::string& folder, const std::string& name) {
    // try_emplace adds an empty listing only when the folder is new, and `fresh` says whether it
    // still needs reading.
    auto [it, fresh] = listings_.try_emplace(folder);
    if (fresh) {
      std::error_code ec;
      // An iteration error ends the listing quietly, and the entries read before it stay in the
      // map.
      for (fs::directory_iterator d(folder, ec), end; !ec && d != end; d.increment(ec)) {
        std::error_code f;
        // An entry whose status cannot be read is skipped, like a directory.
        if (!d->is_regular_file(f)) continue;
        const std::string file = d->path().filename().string();
        auto [at, added] = it->second.try_emplace(ascii_lower(file), file);
        // With "Clock.gau" and "CLOCK.gau" in one folder, "CLOCK.gau" is kept, because 'L' sorts
        // before 'l' in a byte comparison.
        if (!added && file < at->second) at->second = file;
      }
    }
    const auto found = it->second.find(ascii_lower(name));
    if (found == it->second.end()) return std::nullopt;
    // The name is joined as it is spelled on disk, not as it was asked for.
    return (fs::path(folder) / found->second).string();
  }

 private:
  // Maps a folder to its listing, which maps each lowered file name to that name as spelled on
  // disk.
  std::map<std::string, std::map<std::string, std::string>> listings_;
};

// A name from the file, looked up as a file name only: never a path that
// could reach outside the folders searched.
bool plain_name(const std::string& name) {
  // Rejects both separators and NUL, so a name like "../x" or "sub/x" never reaches a path join.
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::string list(const std::vector<std::string>& folders) {
  std::string s;
  // {"a", "b"} gives "a, b".
  for (const auto& f : folders) s += (s.empty() ? "" : ", ") + f;
  return s;
}

// The panel's grey as the grid paints it: read back from Cairo so that the
// made-up panel's ground matches `panel`'s picture exactly.
std::array<uint8_t, 3> panel_ground_rgb() {
  const SurfacePtr s = new_picture(1, 1);
  {
    CairoContext cr(s.get());
    cairo_set_source_rgb(cr, panel_ground, panel_ground, panel_ground * 1.05);
    cairo_paint(cr);
  }
  cairo_surface_flush(s.get());
  // The shifts take red, green and blue from bits 16, 8 and 0 of the native-order word, as Cairo's
  // 32-bit image formats store them.
  const uint32_t px = *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s.get()));
  return {static_cast<uint8_t>(px >> 16), static_cast<uint8_t>(px >> 8), static_cast<uint8_t>(px)};
}

std::string file_name(const std::string& path) { return fs::path(path).filename().string(); }

// A pixel edge: the design coordinate at `scale`, held inside an int.
int edge(int origin, double units, double scale) {
  // With origin 10, 12.5 units and scale 2, this gives 10 + 25 = 35.
  const double v = static_cast<double>(origin) + std::round(units * scale);
  // The negated tests also send NaN to the low bound. Halving the limits keeps the difference of
  // two edges in place_gauge inside an int.
  if (!(v > INT_MIN / 2)) return INT_MIN / 2;
  if (!(v < INT_MAX / 2)) return INT_MAX / 2;
  return frame::truncate_to_int32(v);
}

}  // namespace

// Folders are searched in order: the panel's own folder first, then gauge_folders. `uses` gets one
// vector per window and one Use per gauge line, so its indices follow panel.windows and each
// window's gauges.
PanelModules find_panel_modules(const PanelConfig& panel, const std::vector<std::string>& gauge_folders,
                                Naming naming) {
  std::vector<std::string> folders{panel.folder};
  folders.insert(folders.end(), gauge_folders.begin(), gauge_folders.end());
  Folders listings;
  PanelModules out;
  // Maps a path to its place in out.paths, so every gauge from one module shares one index.
  std::map<std::string, int> index;
  for (const PanelWindow& w : panel.windows) {
    auto& uses = out.uses.emplace_back();
    for (const GaugeLine& g : w.gauges) {
      PanelModules::Use use;
      // A name that is not a plain file name gets no lookup at all, and its module stays -1.
      if (!plain_name(g.module)) {
        use.missing = "'" + g.module + "' is not a module file name (no folders)";
        uses.push_back(use);
        continue;
      }
      // The panel's own folder first, as the simulator takes an aircraft's
      // gauges before its shared ones; in each, a Windows module first.
      std::optional<std::string> path;
      for (const std::string& folder : folders) {
        // The breaks stop at the first hit: a folder's .so beats .gau in any later folder. So with
        // clock.so beside the panel and clock.gau in a gauge folder, clock.so is used.
        for (const char* ext : {".gau", ".so"})
          if ((path = listings.find(folder, g.module + ext))) break;
        if (path) break;
      }
      if (!path) {
        // Naming::panel_only keeps the searched folders out of the message.
        use.missing = "no module file " + g.module + ".gau (or .so) " +
                      (naming == Naming::folders ? "in " + list(folders) : "beside the panel or in the gauge folders");
      } else {
        // Gauges using modules A, B, A give paths [A, B] and module indices 0, 1, 0.
        const auto [it, added] = index.try_emplace(*path, static_cast<int>(out.paths.size()));
        if (added) out.paths.push_back(*path);
        use.module = it->second;
      }
      uses.push_back(use);
    }
  }
  return out;
}

// Expects `modules` from find_panel_modules on this same panel and `loaded` indexed like
// modules.paths. Short or missing entries become placeholders, not errors.
std::vector<WindowLayout> lay_out(const PanelConfig& panel, const PanelModules& modules,
                                  const std::vector<LoadedModule>& loaded) {
  std::vector<WindowLayout> windows;
  Folders listings;
  for (std::size_t wi = 0; wi < panel.windows.size(); ++wi) {
    const PanelWindow& pw = panel.windows[wi];
    WindowLayout& w = windows.emplace_back();
    w.number = pw.number;
    w.title = pw.title;
    if (pw.background) w.background = *pw.background;
    // A background name that is not plain, or not found in the panel folder, leaves
    // background_file empty.
    if (!pw.file.empty() && plain_name(pw.file)) w.background_file = listings.find(panel.folder, pw.file).value_or("");

    for (std::size_t gi = 0; gi < pw.gauges.size(); ++gi) {
      const GaugeLine& line = pw.gauges[gi];
      PlacedGauge& g = w.gauges.emplace_back();
      g.key = line.key;
      g.label = line.label();
      g.x = line.x;
      g.y = line.y;
      // The bounds checks let `modules` and `loaded` be shorter than the panel.
      const PanelModules::Use* use =
          wi < modules.uses.size() && gi < modules.uses[wi].size() ? &modules.uses[wi][gi] : nullptr;
      const int m = use != nullptr ? use->module : -1;
      const LoadedModule* lm = m >= 0 && static_cast<std::size_t>(m) < loaded.size() ? &loaded[m] : nullptr;
      // The first failing check sets the reason, and only a gauge that passes every check gets a
      // module.
      if (use == nullptr) {
        g.reason = "its module was not looked for";
      } else if (m < 0) {
        g.reason = use->missing;
      } else if (lm == nullptr) {
        g.reason = "its module was not loaded";
      } else if (!lm->ok) {
        g.reason = lm->error;
      } else if (!same_name(lm->name, line.gauge)) {
        g.reason = file_name(modules.paths[m]) + " holds " + lm->name + ", not " + line.gauge;
      } else if (lm->width <= 0 || lm->height <= 0) {
        g.reason = file_name(modules.paths[m]) + ": the gauge has no size";
      } else {
        g.module = m;
        g.natural_w = lm->width;
        g.natural_h = lm->height;
      }
      if (g.module >= 0) {
        g.w = line.w.value_or(g.natural_w);
        // A gauge 200×100 pixels with only W=50 gets h = 50 × 100 / 200 = 25. natural_w is above 0
        // here because sizeless gauges were made placeholders.
        g.h = line.h ? *line.h : line.w ? *line.w * g.natural_h / g.natural_w : g.natural_h;
      } else {
        g.w = line.w.value_or(placeholder_size);
        // A placeholder with only W is square, W × W.
        g.h = line.h ? *line.h : line.w ? *line.w : placeholder_size;
      }
    }

    if (pw.size_mm) {
      w.width = pw.size_mm->first;
      w.height = pw.size_mm->second;
    } else {
      // Starting at 1 keeps a window that has no gauges, or only gauges at negative places, at a
      // positive size. The extent is measured from 0 to the farthest right and bottom edges.
      w.width = w.height = 1;
      for (const PlacedGauge& g : w.gauges) {
        w.width = std::max(w.width, g.x + g.w);
        w.height = std::max(w.height, g.y + g.h);
      }
    }
  }
  return windows;
}

// modules[i] and loaded[i] describe the same module; a missing loaded entry makes a placeholder.
std::vector<WindowLayout> default_layout(const std::vector<std::string>& modules,
                                         const std::vector<LoadedModule>& loaded) {
  std::vector<PlacedGauge> gauges;
  std::vector<GridItem> items;
  for (std::size_t i = 0; i < modules.size(); ++i) {
    const LoadedModule* lm = i < loaded.size() ? &loaded[i] : nullptr;
    const std::string stem = fs::path(modules[i]).stem().string();
    PlacedGauge g;
    if (lm != nullptr && lm->ok && lm->width > 0 && lm->height > 0) {
      g.module = static_cast<int>(i);
      g.natural_w = lm->width;
      g.natural_h = lm->height;
      g.w = lm->width;
      g.h = lm->height;
      g.label = stem + "!" + lm->name;
    } else {
      g.reason = lm == nullptr ? "its module was not loaded" : !lm->ok ? lm->error : "the gauge has no size";
      g.w = g.h = placeholder_size;
      g.label = stem;
    }
    // `panel` names each gauge under it by the gauge's own name.
    items.push_back({frame::truncate_to_int32(g.w), frame::truncate_to_int32(g.h), g.module >= 0 ? lm->name : stem});
    gauges.push_back(std::move(g));
  }

  FontBook fonts;
  // grid.spots is read below by the same index as items, one spot per gauge.
  const GridGeometry grid = grid_geometry(items, static_cast<int>(items.size()), 1.0, fonts);
  std::vector<WindowLayout> windows;
  WindowLayout& panel = windows.emplace_back();
  panel.number = 0;
  panel.title = "Panel";
  panel.width = grid.width;
  panel.height = grid.height;
  panel.background = panel_ground_rgb();
  for (std::size_t i = 0; i < gauges.size(); ++i) {
    // This is a copy, because `gauges` is used again for the single-gauge windows.
    PlacedGauge g = gauges[i];
    g.x = grid.spots[i].x;
    g.y = grid.spots[i].y;
    panel.gauges.push_back(std::move(g));
  }
  // Each module also gets a window of its own, numbered from 1 and exactly its gauge's size.
  for (std::size_t i = 0; i < gauges.size(); ++i) {
    WindowLayout& w = windows.emplace_back();
    w.number = static_cast<int>(i + 1);
    w.title = items[i].caption;
    w.width = gauges[i].w;
    w.height = gauges[i].h;
    w.gauges.push_back(gauges[i]);
  }
  return windows;
}

Fit fit_window(const WindowLayout& window, int width, int height) {
  Fit fit;
  // For an empty window or canvas, scale stays 1 and the window covers the canvas, with negative
  // sizes clamped to 0.
  if (!(window.width > 0 && window.height > 0) || width <= 0 || height <= 0) {
    fit.window = {0, 0, std::max(width, 0), std::max(height, 0)};
    return fit;
  }
  // A 400×300 window on 1000×600 gives min(2.5, 2) = 2, so it is 800×600, placed at (100, 0).
  fit.scale = std::min(width / window.width, height / window.height);
  // The min and clamp keep rounding from making the window larger than the canvas.
  const int w = std::clamp(frame::truncate_to_int32(std::round(std::min(window.width * fit.scale, double(width)))), 0, width);
  const int h = std::clamp(frame::truncate_to_int32(std::round(std::min(window.height * fit.scale, double(height)))), 0, height);
  fit.window = {(width - w) / 2, (height - h) / 2, w, h};
  return fit;
}

// Width and height come from the difference of two rounded edges, so a gauge ending at x = 3 and
// the next starting at x = 3 meet on the same pixel. At scale 1.5 the edges at 0, 3 and 6 land on
// pixels 0, 5 and 9, giving widths 5 and 4. The 1-pixel minimum keeps a tiny gauge visible.
PixelRect place_gauge(const PlacedGauge& gauge, double scale, int ox, int oy) {
  PixelRect r;
  r.x = edge(ox, gauge.x, scale);
  r.y = edge(oy, gauge.y, scale);
  r.w = std::max(1, edge(ox, gauge.x + gauge.w, scale) - r.x);
  r.h = std::max(1, edge(oy, gauge.y + gauge.h, scale) - r.y);
  return r;
}

}  // namespace panel_host
