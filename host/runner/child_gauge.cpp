#include "child_gauge.h"

#include <cstdio>

#include "child_reading.h"

namespace panel_host {

namespace {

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

// What an answer that says the request failed gives as the reason (empty
// when it gives none); nothing for any other answer.
std::optional<std::string> refusal(const std::string& answer) {
  wire::Reader r(answer);
  if (r.kind() != wire::error) return std::nullopt;
  std::string why;
  try {
    why = r.str();
  } catch (const wire::ProtocolError&) {
  }
  return why;
}

}  // namespace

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
  return next_message(*process_, inbox_, deadline, [&](const std::string& cause) { stopped(cause, what); });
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
  if (!answer) stopped(silence(timeout), what);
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
  if (const auto why = refusal(answer)) stopped("refused a request (" + *why + ")", what);
  return answer;
}

ResourceSet ChildGauge::resources() {
  const char* what = "while reading its resources";
  const std::string answer = exchange(wire::Writer(wire::resources), what);
  // The module's own resources being unreadable is no fault of the gauge:
  // it keeps running.
  return resources_answer(path_, answer, [&](const std::string& cause) { stopped(cause, what); });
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
    stopped(silence(timeouts_.request), where.c_str());
  }
  check_answer(*state, where.c_str());
  if (const auto why = refusal(*state)) stopped("refused a request (" + *why + ")", where.c_str());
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
