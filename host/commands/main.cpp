// panel-host: loads a gauge module, drives it as the panel system does and
// shows what it does.
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <set>

#include "cmd_resources.h"
#include "commands.h"
#include "open_gauge.h"
#if ZAZ_HOST_RENDER
#include "render_command.h"
#include "self_directory.h"
#include "serve_command.h"
#include "serve_config.h"
#endif
#include "text.h"
#include "update_rate.h"

namespace {

// A number as people write it: 0.25, 16, 120.
std::string plain(double v) {
  // `%g` keeps at most six significant digits and drops trailing zeros, so 0.25 prints "0.25", 16
  // "16" and a million "1e+06". That fits easily in 32 bytes.
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// A check that an option's value lies in a range, saying the range in
// plain numbers (CLI11's own ranges print the largest double in full).
// Without `most` the range is open above; `above` leaves `least` out.
CLI::Validator in_range(double least, std::optional<double> most, bool above = false) {
  // The phrase used both in help and in errors. For example, (0.25, 16) gives "from 0.25 to 16",
  // (0, none) gives "0 or more", and (0, none, above) gives "more than 0".
  const std::string range = above  ? "more than " + plain(least)
                            : most ? "from " + plain(least) + " to " + plain(*most)
                                   : plain(least) + " or more";
  // The second argument is the validator's description, which CLI11 shows in help in place of its
  // own range text.
  return CLI::Validator(
      [=](std::string& input) -> std::string {
        // The text is read with parse_double, the same reader add_number uses, so the check sees
        // the very value the option will take.
        const auto v = panel_host::parse_double(input);
        if (!v) return "'" + input + "' is not a number";
        // The comparisons are negated so that NaN fails: `nan >= 0` is false, so `low` is true.
        // For example, `--fps 0` with `above` gives !(0 > 0), so it is low and the error is "0 is
        // not more than 0".
        const bool low = above ? !(*v > least) : !(*v >= least);
        // isfinite also refuses inf where there is no upper bound, so "0 or more" never lets
        // through inf or -inf.
        if (low || !std::isfinite(*v) || (most && *v > *most)) return input + " is not " + range;
        // An empty string is CLI11's sign that the value passed.
        return {};
      },
      range);
}

// A number option, read as panel-host reads every number (parse_double: the
// double nearest what was typed). CLI11 reads a double through long double,
// 80 bits on x86 and 128 on arm64, and rounded twice it is now and then the
// double beside the nearest, and not the same one on both.
template <class Take>
CLI::Option* add_number(CLI::App& cmd, const std::string& name, Take take, const std::string& help) {
  // The option takes the raw text, so CLI11 never converts the double itself; `take` gets
  // parse_double's value. The returned option lets a caller attach a check such as in_range.
  return cmd
      .add_option_function<std::string>(
          name,
          [name, take](const std::string& text) {
            const auto v = panel_host::parse_double(text);
            // Thrown from the callback during parsing, this reaches main's ParseError handler and
            // ends in exit status 2.
            if (!v) throw CLI::ValidationError(name, "'" + text + "' is not a number");
            take(*v);
          },
          help)
      ->type_name("FLOAT");
}

// --set TOKEN=VALUE, checked as it is read.
void add_set_option(CLI::App& cmd, std::vector<std::pair<uint32_t, double>>& assignments, const std::string& help) {
  // take_all keeps the values of every `--set` given. allow_extra_args(false) gives each
  // occurrence one value, so a following positional argument is not swallowed as another
  // assignment.
  cmd.add_option_function<std::vector<std::string>>(
         "--set",
         [&assignments](const std::vector<std::string>& items) {
           for (const auto& item : items) {
             // parse_assignment yields the token and value, or nothing when the text is not
             // TOKEN=VALUE.
             const auto a = panel_host::parse_assignment(item);
             if (!a) throw CLI::ValidationError("--set", "expected TOKEN=VALUE (TOKEN like 0x3D or 61), got '" + item + "'");
             // Assignments are kept in command-line order, duplicates included; what a repeated
             // token means is left to the command that uses them.
             assignments.push_back(*a);
           }
         },
         help)
      ->take_all()
      ->allow_extra_args(false);
}

void add_run_options(CLI::App& cmd, panel_host::RunOptions& options) {
  // The module is the one positional argument dump takes, and it must be given.
  cmd.add_option("MODULE", options.module, "gauge module file (.so or .gau)")->required();
  add_set_option(cmd, options.assignments,
                 "set a simulator variable: TOKEN=VALUE, TOKEN hexadecimal (0x3D) or decimal, VALUE a number, nan, "
                 "inf or -inf");
  // Zero is accepted, so `--cycles 0` runs no update cycle before the state is shown.
  cmd.add_option("--cycles", options.cycles, "update cycles to run (default 1)")->check(in_range(0, std::nullopt));
}

#if ZAZ_HOST_RENDER
// --gauges DIR, once a folder.
void add_gauges_option(CLI::App& cmd, std::vector<std::string>& folders) {
  // With allow_extra_args(false) each `--gauges` names one folder; the option is repeated for
  // more, and the folders keep their order.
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
  // Both ends count, so `--scale 0.25` and `--scale 16` pass, while 0.2 and 17 are refused.
  add_number(cmd, "--scale", [&request](double k) { request.scale = k; }, "draw K times the gauge's size (default 1)")
      ->check(in_range(0.25, 16.0));
  auto* time = add_number(
      cmd, "--time", [&request](double t) { request.time = t; }, "draw the one frame at T seconds into the timeline");
  time->check(in_range(0, std::nullopt));
  auto* fps = add_number(
      cmd, "--fps", [&request](double f) { request.fps = f; },
      "frames per second of the contact sheet a timeline makes (default 1)");
  // `above` makes --fps strictly positive; --time and --duration still take 0.
  fps->check(in_range(0, std::nullopt, true));
  auto* duration = add_number(
      cmd, "--duration", [&request](double d) { request.duration = d; },
      "seconds the contact sheet covers (default: to the timeline's last keyframe)");
  duration->check(in_range(0, std::nullopt));
  // `--time` asks for one frame, while --fps and --duration shape a contact sheet, so `--time`
  // refuses both.
  time->excludes(fps)->excludes(duration);
  cmd.add_option("-o,--output", output,
                 "the file to write: .png a picture (a timeline as a contact sheet), .webp a timeline as an "
                 "animation (10 frames a second unless --fps)")
      ->required();
}
#endif

// Every command's options as parsed, and which command was given.
struct CommandLine {
  // Each subcommand pointer is set when its command is registered. run_command tests each
  // pointer's parsed() to learn which one was given.
  CLI::App* dump = nullptr;
  panel_host::RunOptions dump_options;

  CLI::App* info = nullptr;
  std::string info_module;

  CLI::App* resources = nullptr;
  // An empty extract_dir stands for "not given": run_command turns it into no directory.
  std::string res_module, extract_dir;

#if ZAZ_HOST_RENDER
  CLI::App* render = nullptr;
  panel_host::RenderRequest render_request;
  std::string render_module, render_output;

  CLI::App* panel = nullptr;
  panel_host::RenderRequest panel_request;
  std::string panel_scenario, panel_output;
  // `panel`'s own --scenario, used only when SCENARIO turns out to name a panel.cfg; otherwise
  // panel_scenario itself is the scenario.
  std::optional<std::string> panel_cfg_scenario;
  std::vector<std::string> panel_gauges;

  CLI::App* layout = nullptr;
  std::string layout_panel;
  std::vector<std::string> layout_gauges;

  CLI::App* serve = nullptr;
  panel_host::ServeOptions serve_options;
  std::string serve_config;
#endif
};

// These three commands exist in every build, and run_command dereferences their pointers
// unconditionally, so they must always be registered.
void add_module_commands(CLI::App& app, CommandLine& c) {
  c.dump = app.add_subcommand("dump", "run update cycles and print every element's state as JSON");
  add_run_options(*c.dump, c.dump_options);

  c.info = app.add_subcommand("info", "describe the gauge and its element chain");
  c.info->add_option("MODULE", c.info_module, "gauge module file")->required();

  c.resources = app.add_subcommand("resources", "list the module's bitmaps and version record");
  c.resources->add_option("MODULE", c.res_module, "gauge module file (.so or .gau)")->required();
  c.resources->add_option("--extract", c.extract_dir, "write each bitmap as DIR/0xNNNN.bmp");
}

#if ZAZ_HOST_RENDER
void add_render_command(CLI::App& app, CommandLine& c) {
  c.render = app.add_subcommand("render", "run update cycles and draw the gauge as a PNG picture");
  c.render->add_option("MODULE", c.render_module, "gauge module file (.so or .gau)")->required();
  c.render->add_option_function<std::string>(
      "--scenario", [&c](const std::string& f) { c.render_request.scenario = f; },
      "TOML file of variable values and an optional timeline");
  add_picture_options(*c.render, c.render_request, c.render_output);
}

// The panel command's own arguments; its modules and picture options come
// last (add_panel_picture_options), as its help has always listed them.
void add_panel_command(CLI::App& app, CommandLine& c) {
  // Set before parsing, so every `panel` request of gauges side by side names each gauge under it.
  c.panel_request.panel = true;
  c.panel = app.add_subcommand(
      "panel",
      "draw several gauges side by side, each named under it, as a PNG picture; or each window of a panel.cfg");
  // Whether this names a scenario or a panel is decided only after parsing, by names_panel in
  // run_command.
  c.panel->add_option("SCENARIO", c.panel_scenario,
                      "TOML file of variable values and an optional timeline; or PANEL: a panel.cfg, or a folder "
                      "holding one, whose windows are drawn to OUT-NN.png")
      ->required();
  // This is kept apart from panel_request.scenario, which run_panel_gauges fills from the
  // positional argument.
  c.panel->add_option_function<std::string>(
      "--scenario", [&c](const std::string& f) { c.panel_cfg_scenario = f; },
      "with PANEL: TOML file of variable values and an optional timeline");
  add_gauges_option(*c.panel, c.panel_gauges);
}

// main calls this last, after serve is added. The MODULE positional is defined after SCENARIO, so
// the first positional argument fills SCENARIO and the rest fill MODULE.
void add_panel_picture_options(CommandLine& c) {
  c.panel->add_option("MODULE", c.panel_request.modules,
                      "gauge module files (default: the three in " + panel_host::default_module_dir() + ")");
  add_picture_options(*c.panel, c.panel_request, c.panel_output);
}

void add_layout_command(CLI::App& app, CommandLine& c) {
  c.layout = app.add_subcommand("layout", "say what panel-host makes of a panel.cfg: its windows and gauges");
  c.layout->add_option("PANEL", c.layout_panel, "a panel.cfg, or a folder holding one")->required();
  add_gauges_option(*c.layout, c.layout_gauges);
}

// --feed and the options that go with it (checked to come with a feed
// after a config file is read: the feed may be in the file).
void add_feed_options(CLI::App& serve, panel_host::ServeOptions& o) {
  // Each feed option only fills an optional. run_serve's checked_address refuses --record,
  // --recordings, --feed-protocol, --feed-profile or --feed-from when no --feed comes from either
  // the command line or the config file.
  serve.add_option_function<std::string>(
      "--feed", [&o](const std::string& f) { o.feed = f; },
      "drive the variables from a simulator: udp:[ADDR:]PORT taking FlightGear's generic protocol (ADDR default "
      "127.0.0.1), or xplane:[HOST:]PORT asking X-Plane at its receiving port (default 127.0.0.1:49000)");
  serve.add_option_function<std::string>(
      "--feed-protocol", [&o](const std::string& f) { o.feed_protocol = f; },
      "the protocol file FlightGear sends with (default: the shipped feeds/flightgear/zazader.xml)");
  serve.add_option_function<std::string>(
      "--feed-profile", [&o](const std::string& f) { o.feed_profile = f; },
      "what the protocol file cannot say for an aircraft (default: the shipped feeds/flightgear/profile.toml); "
      "for X-Plane, the datarefs too (default: feeds/xplane/profile.toml)");
  serve.add_option_function<std::string>(
      "--feed-from", [&o](const std::string& a) { o.feed_from = a; },
      "take data sets from this sender's address only (any port); without it, listening beyond loopback, the "
      "first sender holds the feed until it falls silent (X-Plane's answers: from X-Plane's address)");
  // Kept so that --recordings can exclude it: one file for the whole run, or one file per flight,
  // never both.
  auto* record = serve.add_option_function<std::string>(
      "--record", [&o](const std::string& f) { o.record = f; },
      "write what the feed delivers to FILE.toml as a scenario with a timeline (kept complete as it grows)");
  serve
      .add_option_function<std::string>(
          "--recordings", [&o](const std::string& d) { o.recordings = d; },
          "record each flight the feed delivers to a file of its own in DIR, named by the time it began "
          "(DIR/2026-12-14T10-12-36.toml); a flight ends after 30 s without a data set")
      ->excludes(record);
}

void add_serve_command(CLI::App& app, CommandLine& c) {
  // The callbacks capture `o` by reference, so main's CommandLine must outlive parsing, and it
  // does.
  panel_host::ServeOptions& o = c.serve_options;
  c.serve = app.add_subcommand("serve", "run gauges live and serve a workbench page to drive and watch them");
  c.serve->add_option("MODULE", o.modules,
                      "gauge module files, .so or .gau (default: the three in " + panel_host::default_module_dir() +
                          "), or an aircraft's panel.cfg or panel folder, whose windows the display pages show");
  // Only the path is stored here; the file is read after parsing, in apply_serve_config.
  c.serve->add_option("--config", c.serve_config,
                      "a TOML file of these options (modules, panel, gauges, bind, port, token_file, rate, scenario, feed, "
                      "feed_protocol, feed_profile, feed_from, recordings); an option given here wins over the "
                      "file's");
  c.serve->add_option(
      "--gauges", o.gauge_folders,
      "with a panel: folders to look for its modules in after the panel's own (the simulator's Gauges folder)");
  c.serve->add_option_function<std::string>(
      "--scenario", [&o](const std::string& f) { o.scenario = f; }, "TOML scenario to start with");
  c.serve->add_option("--port", o.port,
                      "TCP port (default " + std::to_string(panel_host::default_serve_port) + "; 0 picks a free one)");
  c.serve->add_option("--bind", o.bind,
                      "address to listen on (default 127.0.0.1: this machine only; beyond it, pages need the token "
                      "to drive the bench)");
  // Kept so that --token-file can exclude it. A config file's token_file is not an option, so the
  // rule between them is left to run_serve, which takes a given token over the file.
  auto* token = c.serve->add_option_function<std::string>(
      "--token", [&o](const std::string& t) { o.token = t; },
      "what a page's address must carry to drive the bench (default beyond loopback: 128 random bits made at "
      "start); give one so that bookmarks survive a restart");
  c.serve
      ->add_option_function<std::string>(
          "--token-file", [&o](const std::string& f) { o.token_file = f; },
          "keep the token in FILE: read from it, or made once and written there (mode 0600); a file group or "
          "others may read is refused. --token wins over a config file's token_file")
      ->excludes(token);
  // Both ends of the update-rate range are allowed.
  add_number(*c.serve, "--rate", [&o](double hz) { o.rate = hz; },
             "update cycles a second (default " + plain(panel_host::default_update_rate) + ")")
      ->check(in_range(panel_host::min_update_rate, panel_host::max_update_rate));
  add_feed_options(*c.serve, o);
}

// `serve --config FILE`: the file's options under the command line's; 2
// when the file is refused, else 0.
int apply_serve_config(CommandLine& c) {
  // No --config, so nothing is read and the command line stands alone.
  if (c.serve_config.empty()) return 0;
  // Each command-line option by the key that stands for it in the file.
  static const std::pair<const char*, const char*> keys[] = {
      {"MODULE", "modules"},         {"--gauges", "gauges"},
      {"--scenario", "scenario"},    {"--port", "port"},
      {"--bind", "bind"},            {"--token", "token"},
      {"--token-file", "token_file"}, {"--rate", "rate"},
      {"--feed", "feed"},            {"--feed-protocol", "feed_protocol"},
      {"--feed-profile", "feed_profile"}, {"--feed-from", "feed_from"},
      {"--record", "record"},        {"--recordings", "recordings"}};
  // The file keys whose options were given on the command line, handed on so that the file's
  // values for them give way.
  std::set<std::string> given;
  for (const auto& [option, key] : keys)
    if (c.serve->get_option(option)->count() > 0) given.insert(key);
  try {
    // A read or apply failure stops the command before anything starts listening.
    panel_host::apply_serve_config(panel_host::read_serve_config(c.serve_config), given, c.serve_options);
  } catch (const panel_host::ServeConfigError& e) {
    std::cerr << "panel-host: " << e.what() << "\n";
    return 2;
  }
  return 0;
}

// `panel PANEL`: each window of a panel.cfg, drawn at one time.
int run_panel_windows(const CommandLine& c) {
  // Prints the reason as one line, in the same form as the other refusals, and gives exit status
  // 2.
  const auto refused = [](const std::string& why) {
    std::cerr << "panel-host: " << why << "\n";
    return 2;
  };
  // Positional modules after a panel.cfg are refused rather than ignored.
  if (!c.panel_request.modules.empty())
    return refused("panel " + c.panel_scenario + ": a panel.cfg names its own modules; give --gauges DIR for where");
  // A panel's windows take --time only; a request for a contact sheet is refused.
  if (c.panel_request.fps || c.panel_request.duration)
    return refused("panel " + c.panel_scenario + ": a panel.cfg's windows are drawn at one time (--time), not as a sheet");
  // Only the fields a panel's windows use are copied; scenario comes from `panel`'s --scenario,
  // not from the positional argument.
  panel_host::PanelRequest request;
  request.panel = c.panel_scenario;
  request.gauge_folders = c.panel_gauges;
  request.scenario = c.panel_cfg_scenario;
  request.assignments = c.panel_request.assignments;
  request.cycles = c.panel_request.cycles;
  request.scale = c.panel_request.scale;
  request.time = c.panel_request.time;
  return panel_host::run_panel_windows(request, c.panel_output, std::cout, std::cerr);
}

// `panel SCENARIO [MODULE...]`: gauges side by side.
int run_panel_gauges(CommandLine& c) {
  // This is the reverse of run_panel_windows: options that belong only with a panel.cfg are
  // refused here.
  if (c.panel_cfg_scenario || !c.panel_gauges.empty()) {
    std::cerr << "panel-host: --scenario and --gauges go with a panel.cfg; " << c.panel_scenario
              << " is taken as the scenario\n";
    return 2;
  }
  // The positional argument becomes the scenario, since names_panel said it is not a panel.
  c.panel_request.scenario = c.panel_scenario;
  // With no modules named, the shipped default set is drawn.
  if (c.panel_request.modules.empty()) c.panel_request.modules = panel_host::default_panel_modules();
  return panel_host::run_render(c.panel_request, c.panel_output, std::cerr);
}
#endif

// The command given, run; its exit status.
int run_command(CommandLine& c) {
  // require_subcommand(1) ensures that exactly one of these is parsed, so at most one branch runs.
  if (c.dump->parsed()) return panel_host::run_dump(c.dump_options, std::cout, std::cerr);
  if (c.info->parsed()) return panel_host::run_info(c.info_module, std::cout, std::cerr);
#if ZAZ_HOST_RENDER
  if (c.render->parsed()) {
    // render takes a single module, wrapped into the list that run_render expects.
    c.render_request.modules = {c.render_module};
    return panel_host::run_render(c.render_request, c.render_output, std::cerr);
  }
  if (c.serve->parsed()) {
    // The config file is applied only now, after parsing, so its values merge under the command
    // line's before run_serve checks them together.
    if (const int refused = apply_serve_config(c)) return refused;
    return panel_host::run_serve(c.serve_options, std::cout, std::cerr);
  }
  if (c.layout->parsed()) return panel_host::run_layout(c.layout_panel, c.layout_gauges, std::cout, std::cerr);
  // The same positional argument picks the mode: a panel.cfg or folder draws windows, anything
  // else draws a scenario.
  if (c.panel->parsed())
    return panel_host::names_panel(c.panel_scenario) ? run_panel_windows(c) : run_panel_gauges(c);
#endif
  // The module_resources reader is passed explicitly, instead of the header's default reader of
  // the file.
  if (c.resources->parsed())
    return panel_host::run_resources(c.res_module, c.extract_dir.empty() ? std::nullopt : std::optional(c.extract_dir),
                                     std::cout, std::cerr, panel_host::module_resources);
  // Reached only if no known subcommand reports parsed().
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"panel-host: load a gauge module, drive it as the panel system does, show and draw it"};
  // Exactly one subcommand: none, or two, is a parse error.
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("panel-host ") + ZAZ_VERSION);
  // One line, as every other refusal.
  app.failure_message([](const CLI::App*, const CLI::Error& e) { return "panel-host: " + std::string(e.what()) + "\n"; });

  // This must live until run_command returns, because the option callbacks hold references into
  // it.
  CommandLine c;
  add_module_commands(app, c);
#if ZAZ_HOST_RENDER
  add_render_command(app, c);
  add_panel_command(app, c);
  add_layout_command(app, c);
  add_serve_command(app, c);
  // This must follow add_panel_command, so that MODULE is defined after SCENARIO.
  add_panel_picture_options(c);
#endif

  try {
    // Parsing also runs the option callbacks and their checks, so bad --set or number values
    // surface here.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // Help and version requests end through app.exit, which prints them and gives CLI11's exit
    // code for them.
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // app.exit prints the one-line failure message set above; the status is 2 in every case,
    // matching the other refusals.
    app.exit(e);
    return 2;
  }
  return run_command(c);
}
