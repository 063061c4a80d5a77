#include "child_gauge.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "self_directory.h"

namespace panel_host {

namespace {

namespace fs = std::filesystem;

// The last non-empty line a child wrote on its standard error.
std::string last_line(const std::string& text) {
  std::istringstream in(text);
  std::string line, last;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) last = line;
  }
  return last;
}

std::string exception_name(uint32_t code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", code);
  switch (code) {
    case 0xC0000005: return std::string("exception ") + hex + " (access violation)";
    case 0xC0000094: return std::string("exception ") + hex + " (integer division by zero)";
    case 0xC00000FD: return std::string("exception ") + hex + " (stack overflow)";
    case 0xC000001D: return std::string("exception ") + hex + " (illegal instruction)";
  }
  return std::string("exception ") + hex;
}

std::optional<std::string> on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const fs::path p = fs::path(dir.empty() ? "." : dir) / program;
    if (::access(p.c_str(), X_OK) == 0) return p.string();
  }
  return std::nullopt;
}

// Our own runner's answer to a resources request, read as untrusted.
ResourceSet parse_child_resources(const std::string& path, const std::string& bytes) {
  try {
    return parse_res(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  } catch (const FormatError& e) {
    throw FormatError(path + ": " + e.what());
  }
}

// Waits, a few seconds at most, for the Wine server of our prefix to end
// (wineserver -w); one kept up for good is left as it is.
void wait_for_wine_server(const ChildCommand& command) {
  fs::path server = fs::path(command.argv.front()).parent_path() / "wineserver";
  if (::access(server.c_str(), X_OK) != 0) {
    const auto found = on_path("wineserver");
    if (!found) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      return;
    }
    server = *found;
  }
  try {
    ChildProcess wait({server.string(), "-w"}, "", command.environment);
    wait.ended(std::chrono::seconds(5));
  } catch (const std::runtime_error&) {
  }
}

const char* const wine_packages =
    "install 32-bit Wine: dpkg --add-architecture i386 && apt-get update && apt-get install wine wine32:i386";

}  // namespace

ChildCommand child_command(const std::string& path, bool windows_module) {
  std::error_code ec;
  const fs::path module = fs::absolute(path, ec);
  ChildCommand c;
  c.directory = module.parent_path().string();
  if (!windows_module) {
    const fs::path runner = fs::path(self_directory()) / "gauge-runner";
    if (::access(runner.c_str(), X_OK) != 0)
      throw LoadError(path + ": cannot run it apart: " + runner.string() + " is missing (it is built beside panel-host)");
    c.argv = {runner.string(), module.string()};
    return c;
  }
#if !defined(__x86_64__) && !defined(__i386__)
  // Wine runs 32-bit x86 code only on an x86 processor.
  throw LoadError(path + ": a Windows gauge module (.gau) runs only on an x86 machine with 32-bit Wine; "
                  "here, use the Linux modules (.so)");
#endif
  const char* named = std::getenv("PANEL_HOST_WIN32_RUNNER");
  std::vector<fs::path> candidates;
  if (named != nullptr && *named != '\0') {
    candidates.emplace_back(named);  // the user's word is final
  } else {
    candidates.push_back(fs::path(self_directory()) / "gauge-runner.exe");
#ifdef ZAZ_WIN32_RUNNER
    candidates.emplace_back(ZAZ_WIN32_RUNNER);
#endif
  }
  std::optional<fs::path> runner;
  for (const auto& p : candidates)
    if (fs::is_regular_file(p, ec)) {
      runner = fs::absolute(p, ec);
      break;
    }
  if (!runner)
    throw LoadError(path + ": a Windows gauge module runs under Wine in panel-host's 32-bit gauge runner, and "
                    "gauge-runner.exe was not found (build it with: cmake --preset win32 && cmake --build --preset "
                    "win32; or name it in PANEL_HOST_WIN32_RUNNER)");
  const auto wine = on_path("wine");
  if (!wine) throw LoadError(path + ": a Windows gauge module runs under Wine, which is not installed (" + wine_packages + ")");
  // Wine sees this machine's root as drive Z:.
  std::string windows_path = "Z:" + module.string();
  for (char& ch : windows_path)
    if (ch == '/') ch = '\\';
  c.argv = {*wine, runner->string(), windows_path};
  c.wine = true;
  // Quiet, and without the add-ons a first start would offer to install.
  if (std::getenv("WINEDEBUG") == nullptr) c.environment.push_back("WINEDEBUG=-all");
  if (std::getenv("WINEDLLOVERRIDES") == nullptr) c.environment.push_back("WINEDLLOVERRIDES=mscoree,mshtml=");
  return c;
}

ChildGauge::ChildGauge(const std::string& path, const ChildCommand& command, ChildTimeouts timeouts)
    : path_(path), wine_(command.wine), timeouts_(timeouts) {
  const std::string hello = start(command);
  wire::Reader r(hello);
  if (r.kind() == wire::error) {
    std::string why;
    try {
      why = r.str();
    } catch (const wire::ProtocolError&) {
      why = "the runner could not load it";
    }
    process_.reset();
    // The runner names the file as it saw it; say it as the user did.
    const std::string seen = command.argv.back() + ": ";
    if (why.rfind(seen, 0) == 0) why.erase(0, seen.size());
    throw LoadError(path + ": " + why);
  }
  try {
    mirror_ = std::make_unique<MirroredGauge>(hello);
  } catch (const wire::ProtocolError& e) {
    stopped(std::string("it broke the protocol: ") + e.what(), "while starting");
  }
}

std::string ChildGauge::start(const ChildCommand& command) {
  for (int attempt = 1;; ++attempt) {
    try {
      process_ = std::make_unique<ChildProcess>(command.argv, command.directory, command.environment);
    } catch (const std::runtime_error& e) {
      throw LoadError(path_ + ": cannot start its gauge runner (" + e.what() + ")");
    }
    try {
      return receive(timeouts_.start, attempt == 1 ? "while starting" : "while starting, tried twice");
    } catch (const GaugeStopped&) {
      // Wine's own client error: the server an earlier Wine program started
      // was ending just as this one connected. Once it has gone, a new
      // start brings up a server of its own.
      if (attempt > 1 || !wine_server_lost_) throw;
      wait_for_wine_server(command);
      dead_ = false;
      wine_server_lost_ = false;
      last_words_.clear();
      inbox_.clear();
    }
  }
}

ChildGauge::~ChildGauge() {
  if (process_) process_->send(wire::Writer(wire::quit).packet());
  // ChildProcess's destructor waits briefly, then ends the group.
}

void ChildGauge::stopped(const std::string& cause, const char* what) {
  std::string message = path_ + ": " + cause + " " + what;
  const bool died = process_->ended(std::chrono::milliseconds(0)).has_value();
  const std::string errors = process_->error_output();
  const std::string said = last_line(errors);
  process_->kill();
  wine_server_lost_ = wine_ && died && errors.find("wine client error") != std::string::npos;
  if (!said.empty()) message += " (it said: " + said + ")";
  if (wine_ && (said.find("wine32") != std::string::npos || said.find("Exec format") != std::string::npos ||
                said.find("Bad EXE") != std::string::npos))
    message += "; this machine cannot run 32-bit Windows programs: " + std::string(wine_packages);
  dead_ = true;
  pending_ = false;
  last_words_ = message;
  throw GaugeStopped(message);
}

std::optional<std::string> ChildGauge::take_message(std::chrono::steady_clock::time_point deadline, const char* what) {
  for (;;) {
    if (inbox_.size() >= 4) {
      uint32_t length = 0;
      std::memcpy(&length, inbox_.data(), 4);
      if (length == 0 || length > wire::packet_limit)
        stopped("broke the protocol (a message of " + std::to_string(length) + " bytes)", what);
      if (inbox_.size() >= 4 + std::size_t{length}) {
        std::string message = inbox_.substr(4, length);
        inbox_.erase(0, 4 + std::size_t{length});
        return message;
      }
    }
    const auto result = process_->read_some(inbox_, deadline);
    if (result == ChildProcess::Result::timed_out) return std::nullopt;
    if (result == ChildProcess::Result::closed) {
      const auto how = process_->ended(std::chrono::milliseconds(2000));
      stopped(how ? "stopped by " + *how : std::string("closed its output"), what);
    }
  }
}

void ChildGauge::check_answer(const std::string& answer, const char* what) {
  wire::Reader r(answer);
  if (r.kind() == wire::exception) {
    uint32_t code = 0;
    try {
      code = r.u32();
    } catch (const wire::ProtocolError&) {
    }
    stopped("stopped by " + exception_name(code), what);
  }
}

std::string ChildGauge::receive(std::chrono::milliseconds timeout, const char* what) {
  const auto answer = take_message(std::chrono::steady_clock::now() + timeout, what);
  if (!answer) {
    std::ostringstream s;
    s << "stopped answering (nothing for " << std::chrono::duration<double>(timeout).count() << " s)";
    stopped(s.str(), what);
  }
  check_answer(*answer, what);
  return *answer;
}

std::string ChildGauge::exchange(const wire::Writer& message, const char* what) {
  if (dead_) throw GaugeStopped(last_words_);
  // A cycle still under way answers first.
  if (pending_) finish_cycle(started_ + timeouts_.request + std::chrono::milliseconds(1));
  if (!process_->send(message.packet())) {
    const auto how = process_->ended(std::chrono::milliseconds(2000));
    stopped(how ? "stopped by " + *how : std::string("closed its input"), what);
  }
  return receive(timeouts_.request, what);
}

std::string ChildGauge::request(const wire::Writer& message, const char* what) {
  std::string answer = exchange(message, what);
  wire::Reader r(answer);
  if (r.kind() == wire::error) {
    std::string why;
    try {
      why = r.str();
    } catch (const wire::ProtocolError&) {
    }
    stopped("refused a request (" + why + ")", what);
  }
  return answer;
}

ResourceSet ChildGauge::resources() {
  const char* what = "while reading its resources";
  const std::string answer = exchange(wire::Writer(wire::resources), what);
  wire::Reader r(answer);
  // The module's own resources being unreadable is no fault of the gauge:
  // it keeps running.
  std::string bytes;
  try {
    if (r.kind() == wire::error) throw FormatError(path_ + ": " + r.str());
    if (r.kind() != wire::resource_bytes) stopped("broke the protocol", what);
    bytes = r.str();
    if (!r.at_end()) stopped("broke the protocol (resources longer than their message)", what);
  } catch (const wire::ProtocolError& e) {
    stopped(std::string("broke the protocol: ") + e.what(), what);
  }
  return parse_child_resources(path_, bytes);
}

void ChildGauge::create() {
  if (created_) return;
  const std::string a = request(wire::Writer(wire::create), "while being created");
  if (wire::Reader(a).kind() != wire::done) stopped("broke the protocol", "while being created");
  created_ = true;
}

void ChildGauge::start_cycle() {
  if (dead_) throw GaugeStopped(last_words_);
  if (pending_) return;
  create();
  wire::Writer w(wire::update);
  w.u32(static_cast<uint32_t>(variables_.values().size()));
  for (const auto& [token, value] : variables_.values()) w.u32(token).f64(value);
  const std::string where = cycle_name();
  if (!process_->send(w.packet())) {
    const auto how = process_->ended(std::chrono::milliseconds(2000));
    stopped(how ? "stopped by " + *how : std::string("closed its input"), where.c_str());
  }
  pending_ = true;
  started_ = std::chrono::steady_clock::now();
}

bool ChildGauge::finish_cycle(std::chrono::steady_clock::time_point deadline) {
  if (dead_) throw GaugeStopped(last_words_);
  if (!pending_) return true;
  const std::string where = cycle_name();
  // Past the request's bound the gauge has stopped answering.
  const auto limit = started_ + timeouts_.request;
  const auto state = take_message(std::min(deadline, limit), where.c_str());
  if (!state) {
    if (std::chrono::steady_clock::now() < limit) return false;
    std::ostringstream s;
    s << "stopped answering (nothing for " << std::chrono::duration<double>(timeouts_.request).count() << " s)";
    stopped(s.str(), where.c_str());
  }
  check_answer(*state, where.c_str());
  wire::Reader r(*state);
  if (r.kind() == wire::error) {
    std::string why;
    try {
      why = r.str();
    } catch (const wire::ProtocolError&) {
    }
    stopped("refused a request (" + why + ")", where.c_str());
  }
  try {
    mirror_->apply(*state);
  } catch (const wire::ProtocolError& e) {
    stopped(std::string("broke the protocol: ") + e.what(), where.c_str());
  }
  pending_ = false;
  ++cycles_;
  return true;
}

void ChildGauge::cycle() {
  start_cycle();
  finish_cycle(started_ + timeouts_.request + std::chrono::milliseconds(1));
}

void ChildGauge::destroy() {
  if (!created_ || dead_) return;
  created_ = false;
  const std::string a = request(wire::Writer(wire::destroy), "while being destroyed");
  if (wire::Reader(a).kind() != wire::done) stopped("broke the protocol", "while being destroyed");
}

}  // namespace panel_host

namespace panel_host {

ResourceSet resources_in_child(const std::string& path) {
  if (!std::ifstream(path, std::ios::binary)) throw FormatError(path + ": cannot open the file");
  return resources_in_child(path, child_command(path, false));
}

ResourceSet resources_in_child(const std::string& path, const ChildCommand& gauge_command, ChildTimeouts timeouts) {
  if (!std::ifstream(path, std::ios::binary)) throw FormatError(path + ": cannot open the file");
  ChildCommand command = gauge_command;
  command.argv.insert(command.argv.end() - 1, "--resources");
  std::unique_ptr<ChildProcess> process;
  try {
    process = std::make_unique<ChildProcess>(command.argv, command.directory, command.environment);
  } catch (const std::runtime_error& e) {
    throw LoadError(path + ": cannot start its gauge runner (" + e.what() + ")");
  }
  const auto stopped = [&](const std::string& cause) {
    std::string message = path + ": " + cause + " while reading its resources";
    const std::string said = last_line(process->error_output());
    process->kill();
    if (!said.empty()) message += " (it said: " + said + ")";
    throw GaugeStopped(message);
  };
  const auto deadline = std::chrono::steady_clock::now() + timeouts.start;
  std::string inbox, answer;
  for (;;) {
    if (inbox.size() >= 4) {
      uint32_t length = 0;
      std::memcpy(&length, inbox.data(), 4);
      if (length == 0 || length > wire::packet_limit)
        stopped("broke the protocol (a message of " + std::to_string(length) + " bytes)");
      if (inbox.size() >= 4 + std::size_t{length}) {
        answer = inbox.substr(4, length);
        break;
      }
    }
    const auto result = process->read_some(inbox, deadline);
    if (result == ChildProcess::Result::timed_out) {
      std::ostringstream s;
      s << "stopped answering (nothing for " << std::chrono::duration<double>(timeouts.start).count() << " s)";
      stopped(s.str());
    }
    if (result == ChildProcess::Result::closed) {
      const auto how = process->ended(std::chrono::milliseconds(2000));
      stopped(how ? "stopped by " + *how : std::string("closed its output"));
    }
  }
  wire::Reader r(answer);
  std::string bytes;
  try {
    if (r.kind() == wire::error) throw FormatError(path + ": " + r.str());
    if (r.kind() != wire::resource_bytes) stopped("broke the protocol");
    bytes = r.str();
    if (!r.at_end()) stopped("broke the protocol (resources longer than their message)");
  } catch (const wire::ProtocolError& e) {
    stopped(std::string("broke the protocol: ") + e.what());
  }
  return parse_child_resources(path, bytes);
}

ResourceSet module_resources(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  in.read(magic, 4);
  // An ELF object is the only kind whose resources take loading it.
  if (in.gcount() == 4 && std::memcmp(magic, "\x7F" "ELF", 4) == 0) return resources_in_child(path);
  return resources_of_module_file(path);
}

}  // namespace panel_host
