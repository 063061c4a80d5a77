// `panel-host layout` and `panel-host panel PANEL`: an aircraft's panel.cfg,
// what panel-host makes of it, and its windows drawn.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <tuple>

#include "loaded_gauge.h"
#include "text.h"
#include "panel_config.h"
#include "panel_layout.h"
#include "render.h"
#include "render_command.h"
#include "scenario.h"
#include "window_picture.h"
#include "zaz/convert.h"

namespace panel_host {

namespace fs = std::filesystem;

namespace {


std::string rgb(const std::array<uint8_t, 3>& c) {
  return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

// Every module a panel names, each loaded once, with its renderer: what
// it holds and how large it is, or why it is not there.
struct OpenModules {
  std::vector<LoadedGauge> gauges;  // empty where it did not load
  std::vector<LoadedModule> loaded;
};

void open_modules(const std::vector<std::string>& paths, FontBook& fonts, OpenModules& out) {
  for (const std::string& path : paths) {
    try {
      out.gauges.push_back(load_gauge(path, fonts));
      out.loaded.push_back(out.gauges.back().summary());
    } catch (const LoadError& e) {
      out.gauges.emplace_back();
      out.loaded.push_back(not_loaded(e.what()));
    }
  }
}

// What the layout leaves out or cannot show, one line each.
std::vector<std::string> layout_warnings(const PanelConfig& panel, const std::vector<WindowLayout>& windows) {
  std::vector<std::string> w;
  for (const std::string& p : panel.problems) w.push_back(p + " (skipped)");
  for (std::string& b : backdrop_warnings(panel, windows)) w.push_back(std::move(b));
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const std::string window = "window " + two_digits(windows[i].number);
    for (const PlacedGauge& g : windows[i].gauges)
      if (g.module < 0) w.push_back(window + " " + g.key + " " + g.label + ": a placeholder: " + g.reason);
  }
  return w;
}

std::string output_for(const std::string& output, int number) {
  const fs::path p(output);
  return (p.parent_path() / (p.stem().string() + "-" + two_digits(number) + p.extension().string())).string();
}

}  // namespace

bool names_panel(const std::string& path) {
  std::error_code ec;
  const auto st = fs::status(path, ec);
  if (fs::is_directory(st)) return true;
  const std::string name = ascii_lower(fs::path(path).filename().string());
  if (name == "panel.cfg") return true;
  if (!fs::is_regular_file(st) || name.ends_with(".toml")) return false;
  try {
    read_panel(path);
    return true;
  } catch (const PanelError&) {
    return false;
  }
}

int run_layout(const std::string& panel_path, const std::vector<std::string>& gauge_folders, std::ostream& out,
               std::ostream& err) {
  try {
    const PanelConfig panel = read_panel(panel_path);
    const PanelModules modules = find_panel_modules(panel, gauge_folders);
    FontBook fonts;
    OpenModules open;
    open_modules(modules.paths, fonts, open);
    const auto windows = lay_out(panel, modules, open.loaded);

    out << "panel " << panel.path << "\n";
    for (std::size_t i = 0; i < modules.paths.size(); ++i) {
      const LoadedModule& m = open.loaded[i];
      out << "module " << modules.paths[i] << ": ";
      if (m.ok)
        out << m.name << ", " << m.width << " x " << m.height << "\n";
      else
        out << "not loaded: " << m.error << "\n";
    }
    for (std::size_t i = 0; i < windows.size(); ++i) {
      const WindowLayout& w = windows[i];
      const PanelWindow& pw = panel.windows[i];
      out << "\nwindow " << two_digits(w.number) << " \"" << w.title << "\": " << design_units(w.width) << " x "
          << design_units(w.height) << " design units" << (pw.size_mm ? " (size_mm)" : " (the extent of its gauges)")
          << ", background " << rgb(w.background) << (pw.background ? "" : " (default)");
      if (!pw.file.empty())
        out << ", bitmap " << (w.background_file.empty() ? pw.file + " (not found: colour only)" : w.background_file);
      out << "\n";
      for (std::size_t g = 0; g < w.gauges.size(); ++g) {
        const PlacedGauge& p = w.gauges[g];
        out << "  " << p.key << " " << p.label << " at " << design_units(p.x) << ", " << design_units(p.y) << " size " << design_units(p.w)
            << " x " << design_units(p.h) << ": ";
        if (p.module >= 0)
          out << modules.paths[p.module] << "\n";
        else
          out << "placeholder: " << p.reason << "\n";
      }
    }
    if (!panel.virtual_cockpits.empty()) {
      out << "\nvirtual cockpits (listed, not laid out):";
      for (const std::string& v : panel.virtual_cockpits) out << " [" << v << "]";
      out << "\n";
    }
    if (!panel.problems.empty()) {
      out << "\nlines skipped:\n";
      for (const std::string& p : panel.problems) out << "  " << p << "\n";
    }
    return 0;
  } catch (const PanelError& e) {
    err << "panel-host: " << e.what() << "\n";
    return 2;
  }
}

int run_panel_windows(const PanelRequest& request, const std::string& output, std::ostream& out, std::ostream& err) {
  try {
    if (ascii_lower(fs::path(output).extension().string()) != ".png")
      throw RenderError(output + ": a panel's windows are written as PNG pictures: the output must end in .png");
    if (!(request.scale > 0 && request.scale <= 16)) throw RenderError("--scale must be more than 0 and at most 16");
    if (request.cycles < 0) throw RenderError("--cycles must be 0 or more");
    if (request.time && !(std::isfinite(*request.time) && *request.time >= 0))
      throw RenderError("--time must be a time in seconds, 0 or more");

    const PanelConfig panel = read_panel(request.panel);
    Scenario scenario;
    if (request.scenario) scenario = load_scenario(*request.scenario);
    const PanelModules modules = find_panel_modules(panel, request.gauge_folders);
    FontBook fonts;
    OpenModules open;
    open_modules(modules.paths, fonts, open);
    const auto windows = lay_out(panel, modules, open.loaded);
    for (const std::string& w : layout_warnings(panel, windows)) err << "panel-host: warning: " << w << "\n";

    // Each module runs once, however many windows show it.
    const auto values = scenario.values_at(request.time.value_or(0.0));
    for (LoadedGauge& loaded : open.gauges) {
      RunningGauge* g = loaded.gauge.get();
      if (g == nullptr) continue;
      for (const auto& [token, value] : values) g->variables().set(token, value);
      for (const auto& [token, value] : request.assignments) g->variables().set(token, value);
      g->run(request.cycles);
    }

    // Every picture of a gauge at one size is the same: drawn once.
    std::map<std::tuple<int, int, int>, SurfacePtr> drawn;
    std::vector<std::string> written;
    for (const WindowLayout& w : windows) {
      const std::string window = "window " + two_digits(w.number);
      const double cw = std::max(1.0, std::round(w.width * request.scale));
      const double ch = std::max(1.0, std::round(w.height * request.scale));
      if (cw * ch > pixel_limit)
        throw RenderError(window + " would take " + std::to_string(static_cast<long long>(cw * ch / 1e6)) +
                          " million pixels (at most " + std::to_string(static_cast<long long>(pixel_limit / 1e6)) +
                          "): lower --scale");
      const int canvas_w = frame::truncate_to_int32(cw), canvas_h = frame::truncate_to_int32(ch);
      const Fit fit = fit_window(w, canvas_w, canvas_h);
      const GaugePicture picture = [&](int module, int width, int height) -> cairo_surface_t* {
        auto& slot = drawn[{module, width, height}];
        if (!slot) {
          if (double(width) * height > pixel_limit)
            throw RenderError(window + ": a gauge of " + modules.paths[module] + " would be drawn at " +
                              std::to_string(width) + " x " + std::to_string(height) + " pixels");
          try {
            slot = open.gauges[module].renderer->render(width, height);
          } catch (const RenderError& e) {
            throw RenderError(modules.paths[module] + ": " + e.what());
          }
        }
        return slot.get();
      };
      const WindowBackdrop backdrop(w);
      SurfacePtr canvas = draw_window(w, backdrop, canvas_w, canvas_h, fit, picture, fonts);
      const std::string file = output_for(output, w.number);
      write_png(canvas.get(), file);
      written.push_back(file);
    }
    for (std::size_t i = 0; i < open.gauges.size(); ++i)
      if (open.gauges[i].renderer)
        for (const std::string& w : open.gauges[i].renderer->warnings())
          err << "panel-host: warning: " << modules.paths[i] << ": " << w << "\n";
    for (const std::string& f : written) out << f << "\n";
    return 0;
  } catch (const std::exception&) {
    return refuse(err);
  }
}

}  // namespace panel_host
