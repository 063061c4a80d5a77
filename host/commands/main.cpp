// panel-host: loads a gauge module, drives it as the panel system does and
// shows what it does.
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>

#include "cmd_resources.h"
#include "commands.h"
#include "open_gauge.h"
#if ZAZ_HOST_RENDER
#include "render_command.h"
#include "self_directory.h"
#include "serve_command.h"
#endif
#include "text.h"
#include "update_rate.h"

namespace {

// A number as people write it: 0.25, 16, 120.
std::string plain(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// A check that an option's value lies in a range, saying the range in
// plain numbers (CLI11's own ranges print the largest double in full).
// Without `most` the range is open above; `above` leaves `least` out.
CLI::Validator in_range(double least, std::optional<double> most, bool above = false) {
  const std::string range = above  ? "more than " + plain(least)
                            : most ? "from " + plain(least) + " to " + plain(*most)
                                   : plain(least) + " or more";
  return CLI::Validator(
      [=](std::string& input) -> std::string {
        const auto v = panel_host::parse_double(input);
        if (!v) return "'" + input + "' is not a number";
        const bool low = above ? !(*v > least) : !(*v >= least);
        if (low || !std::isfinite(*v) || (most && *v > *most)) return input + " is not " + range;
        return {};
      },
      range);
}

// --set TOKEN=VALUE, checked as it is read.
void add_set_option(CLI::App& cmd, std::vector<std::pair<uint32_t, double>>& assignments, const std::string& help) {
  cmd.add_option_function<std::vector<std::string>>(
         "--set",
         [&assignments](const std::vector<std::string>& items) {
           for (const auto& item : items) {
             const auto a = panel_host::parse_assignment(item);
             if (!a) throw CLI::ValidationError("--set", "expected TOKEN=VALUE (TOKEN like 0x3D or 61), got '" + item + "'");
             assignments.push_back(*a);
           }
         },
         help)
      ->take_all()
      ->allow_extra_args(false);
}

void add_run_options(CLI::App& cmd, panel_host::RunOptions& options) {
  cmd.add_option("MODULE", options.module, "gauge module file (.so or .gau)")->required();
  add_set_option(cmd, options.assignments,
                 "set a simulator variable: TOKEN=VALUE, TOKEN hexadecimal (0x3D) or decimal, VALUE a number, nan, "
                 "inf or -inf");
  cmd.add_option("--cycles", options.cycles, "update cycles to run (default 1)")->check(in_range(0, std::nullopt));
}

#if ZAZ_HOST_RENDER
// --gauges DIR, once a folder.
void add_gauges_option(CLI::App& cmd, std::vector<std::string>& folders) {
  cmd.add_option("--gauges", folders,
                 "a folder to look in for the modules a panel.cfg names, after the panel's own (repeatable)")
      ->allow_extra_args(false);
}

// What `render` and `panel` share: variables, cycles, scale and frames.
void add_picture_options(CLI::App& cmd, panel_host::RenderRequest& request, std::string& output) {
  add_set_option(cmd, request.assignments,
                 "set a simulator variable over the scenario's: TOKEN=VALUE, TOKEN hexadecimal (0x3D) or decimal, "
                 "VALUE a number, nan, inf or -inf");
  cmd.add_option("--cycles", request.cycles, "update cycles to run before each frame is drawn (default 1)")
      ->check(in_range(0, std::nullopt));
  cmd.add_option("--scale", request.scale, "draw K times the gauge's size (default 1)")->check(in_range(0.25, 16.0));
  auto* time = cmd.add_option_function<double>(
      "--time", [&request](double t) { request.time = t; }, "draw the one frame at T seconds into the timeline");
  time->check(in_range(0, std::nullopt));
  auto* fps = cmd.add_option_function<double>(
      "--fps", [&request](double f) { request.fps = f; },
      "frames per second of the contact sheet a timeline makes (default 1)");
  fps->check(in_range(0, std::nullopt, true));
  auto* duration = cmd.add_option_function<double>(
      "--duration", [&request](double d) { request.duration = d; },
      "seconds the contact sheet covers (default: to the timeline's last keyframe)");
  duration->check(in_range(0, std::nullopt));
  time->excludes(fps)->excludes(duration);
  cmd.add_option("-o,--output", output,
                 "the file to write: .png a picture (a timeline as a contact sheet), .webp a timeline as an "
                 "animation (10 frames a second unless --fps)")
      ->required();
}
#endif

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"panel-host: load a gauge module, drive it as the panel system does, show and draw it"};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("panel-host ") + ZAZ_VERSION);
  // One line, as every other refusal.
  app.failure_message([](const CLI::App*, const CLI::Error& e) { return "panel-host: " + std::string(e.what()) + "\n"; });

  panel_host::RunOptions dump_options;
  auto* dump = app.add_subcommand("dump", "run update cycles and print every element's state as JSON");
  add_run_options(*dump, dump_options);

  std::string info_module;
  auto* info = app.add_subcommand("info", "describe the gauge and its element chain");
  info->add_option("MODULE", info_module, "gauge module file")->required();

  std::string res_module;
  std::string extract_dir;
  auto* resources = app.add_subcommand("resources", "list the module's bitmaps and version record");
  resources->add_option("MODULE", res_module, "gauge module file (.so or .gau)")->required();
  resources->add_option("--extract", extract_dir, "write each bitmap as DIR/0xNNNN.bmp");

#if ZAZ_HOST_RENDER
  panel_host::RenderRequest render_request;
  std::string render_module, render_output;
  auto* render = app.add_subcommand("render", "run update cycles and draw the gauge as a PNG picture");
  render->add_option("MODULE", render_module, "gauge module file (.so or .gau)")->required();
  render->add_option_function<std::string>(
      "--scenario", [&render_request](const std::string& f) { render_request.scenario = f; },
      "TOML file of variable values and an optional timeline");
  add_picture_options(*render, render_request, render_output);

  panel_host::RenderRequest panel_request;
  panel_request.panel = true;
  std::string panel_scenario, panel_output;
  std::optional<std::string> panel_cfg_scenario;
  std::vector<std::string> panel_gauges;
  auto* panel = app.add_subcommand(
      "panel",
      "draw several gauges side by side, each named under it, as a PNG picture; or each window of a panel.cfg");
  panel->add_option("SCENARIO", panel_scenario,
                    "TOML file of variable values and an optional timeline; or PANEL: a panel.cfg, or a folder "
                    "holding one, whose windows are drawn to OUT-NN.png")
      ->required();
  panel->add_option_function<std::string>(
      "--scenario", [&panel_cfg_scenario](const std::string& f) { panel_cfg_scenario = f; },
      "with PANEL: TOML file of variable values and an optional timeline");
  add_gauges_option(*panel, panel_gauges);

  std::string layout_panel;
  std::vector<std::string> layout_gauges;
  auto* layout = app.add_subcommand("layout", "say what panel-host makes of a panel.cfg: its windows and gauges");
  layout->add_option("PANEL", layout_panel, "a panel.cfg, or a folder holding one")->required();
  add_gauges_option(*layout, layout_gauges);

  panel_host::ServeOptions serve_options;
  auto* serve = app.add_subcommand("serve", "run gauges live and serve a workbench page to drive and watch them");
  serve->add_option("MODULE", serve_options.modules,
                    "gauge module files, .so or .gau (default: the three in " + panel_host::default_module_dir() +
                        "), or an aircraft's panel.cfg or panel folder, whose windows the display pages show");
  serve->add_option("--gauges", serve_options.gauge_folders,
                    "with a panel: folders to look for its modules in after the panel's own (the simulator's Gauges folder)");
  serve->add_option_function<std::string>(
      "--scenario", [&serve_options](const std::string& f) { serve_options.scenario = f; },
      "TOML scenario to start with");
  serve->add_option("--port", serve_options.port,
                    "TCP port (default " + std::to_string(panel_host::default_serve_port) + "; 0 picks a free one)");
  serve->add_option("--bind", serve_options.bind,
                    "address to listen on (default 127.0.0.1: this machine only; beyond it, pages need the token to "
                    "drive the bench)");
  serve->add_option_function<std::string>(
      "--token", [&serve_options](const std::string& t) { serve_options.token = t; },
      "what a page's address must carry to drive the bench (default beyond loopback: 128 random bits made at "
      "start); give one so that bookmarks survive a restart");
  serve->add_option("--rate", serve_options.rate,
                    "update cycles a second (default " + plain(panel_host::default_update_rate) + ")")
      ->check(in_range(panel_host::min_update_rate, panel_host::max_update_rate));
  auto* feed = serve->add_option_function<std::string>(
      "--feed", [&serve_options](const std::string& f) { serve_options.feed = f; },
      "drive the variables from a simulator: udp:[ADDR:]PORT taking FlightGear's generic protocol (ADDR default "
      "127.0.0.1), or xplane:[HOST:]PORT asking X-Plane at its receiving port (default 127.0.0.1:49000)");
  serve->add_option_function<std::string>(
         "--feed-protocol", [&serve_options](const std::string& f) { serve_options.feed_protocol = f; },
         "the protocol file FlightGear sends with (default: the shipped feeds/flightgear/zazader.xml)")
      ->needs(feed);
  serve->add_option_function<std::string>(
         "--feed-profile", [&serve_options](const std::string& f) { serve_options.feed_profile = f; },
         "what the protocol file cannot say for an aircraft (default: the shipped feeds/flightgear/profile.toml); "
         "for X-Plane, the datarefs too (default: feeds/xplane/profile.toml)")
      ->needs(feed);
  serve->add_option_function<std::string>(
         "--feed-from", [&serve_options](const std::string& a) { serve_options.feed_from = a; },
         "take data sets from this sender's address only (any port); without it, listening beyond loopback, the "
         "first sender holds the feed until it falls silent (X-Plane's answers: from X-Plane's address)")
      ->needs(feed);
  serve->add_option_function<std::string>(
         "--record", [&serve_options](const std::string& f) { serve_options.record = f; },
         "write what the feed delivers to FILE.toml as a scenario with a timeline (kept complete as it grows)")
      ->needs(feed);

  panel->add_option("MODULE", panel_request.modules,
                    "gauge module files (default: the three in " + panel_host::default_module_dir() + ")");
  add_picture_options(*panel, panel_request, panel_output);
#endif

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return 2;
  }

  if (dump->parsed()) return panel_host::run_dump(dump_options, std::cout, std::cerr);
  if (info->parsed()) return panel_host::run_info(info_module, std::cout, std::cerr);
#if ZAZ_HOST_RENDER
  if (render->parsed()) {
    render_request.modules = {render_module};
    return panel_host::run_render(render_request, render_output, std::cerr);
  }
  if (serve->parsed()) return panel_host::run_serve(serve_options, std::cout, std::cerr);
  if (layout->parsed()) return panel_host::run_layout(layout_panel, layout_gauges, std::cout, std::cerr);
  if (panel->parsed() && panel_host::names_panel(panel_scenario)) {
    const auto refused = [](const std::string& why) {
      std::cerr << "panel-host: " << why << "\n";
      return 2;
    };
    if (!panel_request.modules.empty())
      return refused("panel " + panel_scenario + ": a panel.cfg names its own modules; give --gauges DIR for where");
    if (panel_request.fps || panel_request.duration)
      return refused("panel " + panel_scenario +
                     ": a panel.cfg's windows are drawn at one time (--time), not as a sheet");
    panel_host::PanelRequest request;
    request.panel = panel_scenario;
    request.gauge_folders = panel_gauges;
    request.scenario = panel_cfg_scenario;
    request.assignments = panel_request.assignments;
    request.cycles = panel_request.cycles;
    request.scale = panel_request.scale;
    request.time = panel_request.time;
    return panel_host::run_panel_windows(request, panel_output, std::cout, std::cerr);
  }
  if (panel->parsed()) {
    if (panel_cfg_scenario || !panel_gauges.empty()) {
      std::cerr << "panel-host: --scenario and --gauges go with a panel.cfg; " << panel_scenario
                << " is taken as the scenario\n";
      return 2;
    }
    panel_request.scenario = panel_scenario;
    if (panel_request.modules.empty()) panel_request.modules = panel_host::default_panel_modules();
    return panel_host::run_render(panel_request, panel_output, std::cerr);
  }
#endif
  if (resources->parsed())
    return panel_host::run_resources(res_module, extract_dir.empty() ? std::nullopt : std::optional(extract_dir),
                                     std::cout, std::cerr, panel_host::module_resources);
  return 2;
}
