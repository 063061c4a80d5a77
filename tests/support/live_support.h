// Driving a real `panel-host serve` from outside, as FlightGear and the page
// do: the program in a child process, its WebSocket, and UDP datagrams
// built from a protocol file. Shared by the feed tests and the benchmark.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "protocol.h"
#include "websocket_client.h"

extern char** environ;

namespace live {

using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

// `panel-host serve ...` in a child, its standard output read up to the
// line with the bench's address. Stopped with SIGINT (as Ctrl-C) when it
// goes out of scope, and killed if that does not stop it.
class Serve {
 public:
  explicit Serve(const std::vector<std::string>& args, const std::string& err_file = "/dev/null") {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all{ZAZ_PANEL_HOST, "serve"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, ZAZ_PANEL_HOST, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
    if (rc != 0) throw std::runtime_error("cannot start panel-host");
    static const std::regex bench(R"(the bench is at http://127\.0\.0\.\d+:(\d+)/)");
    static const std::regex feed(R"(the feed listens on udp:127\.0\.0\.1:(\d+))");
    for (;;) {
      const auto line = read_line(std::chrono::seconds(120));
      if (!line) throw std::runtime_error("panel-host serve printed no address; it said:\n" + output_);
      std::smatch m;
      if (std::regex_search(*line, m, feed)) feed_port_ = static_cast<unsigned short>(std::stoi(m[1]));
      if (std::regex_search(*line, m, bench)) {
        port_ = static_cast<unsigned short>(std::stoi(m[1]));
        break;
      }
    }
  }
  Serve(const Serve&) = delete;
  Serve& operator=(const Serve&) = delete;
  ~Serve() {
    if (pid_ > 0) stop();
    if (out_ >= 0) ::close(out_);
  }

  unsigned short port() const { return port_; }
  pid_t pid() const { return pid_; }
  unsigned short feed_port() const { return feed_port_; }
  const std::string& output() const { return output_; }

  // SIGINT, as Ctrl-C; the exit status, or -1 if it had to be killed.
  int stop() {
    ::kill(pid_, SIGINT);
    int status = 0;
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > until) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return -1;
      }
      ::usleep(20000);
    }
    pid_ = -1;
    while (read_line(std::chrono::milliseconds(0))) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  std::optional<std::string> read_line(Clock::duration wait) {
    const auto until = Clock::now() + wait;
    for (;;) {
      if (const auto nl = pending_.find('\n'); nl != std::string::npos) {
        std::string line = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        output_ += line + "\n";
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(std::max<long long>(0, left))) <= 0) return std::nullopt;
      char buf[4096];
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      pending_.append(buf, static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int out_ = -1;
  unsigned short port_ = 0, feed_port_ = 0;
  std::string pending_, output_;
};

// The page's side of the WebSocket: sends messages, keeps the newest
// `state`, and counts the frames of each gauge.
class Page {
 public:
  explicit Page(unsigned short port) : ws_(port, "/ws") {}

  void send(const json& m) { ws_.send_text(m.dump()); }

  // Reads until `done` holds for the newest state, or `wait` passes.
  std::optional<json> state_when(const std::function<bool(const json&)>& done,
                                 Clock::duration wait = std::chrono::seconds(20)) {
    const auto until = Clock::now() + wait;
    if (!state_.is_null() && done(state_)) return state_;
    while (Clock::now() < until) {
      if (!read_one()) continue;
      if (!state_.is_null() && done(state_)) return state_;
    }
    return std::nullopt;
  }

  // Reads until a frame of `gauge` showing a cycle after `cycle` arrives.
  bool frame_after(int gauge, uint32_t cycle, Clock::duration wait = std::chrono::seconds(20)) {
    const auto until = Clock::now() + wait;
    while (frame_cycle(gauge) <= cycle && Clock::now() < until) read_one();
    return frame_cycle(gauge) > cycle;
  }
  // The cycle the newest frame of `gauge` read so far shows (0: none yet).
  uint32_t frame_cycle(int gauge) const {
    const auto it = frames_.find(gauge);
    return it == frames_.end() ? 0 : it->second;
  }

  const json& state() const { return state_; }

  // Reads whatever comes for a while.
  void drain(Clock::duration wait) {
    const auto until = Clock::now() + wait;
    while (Clock::now() < until) read_one(until - Clock::now());
  }

 private:
  // One message; false when none came in time (the read stays pending for
  // the next call).
  bool read_one(Clock::duration wait = std::chrono::seconds(1)) {
    const auto m = ws_.read(wait);
    if (!m) return false;
    const std::string& data = m->data;
    if (m->binary) {
      if (data.size() >= 16 && data[0] == 1) {
        uint32_t cycle = 0;
        std::memcpy(&cycle, data.data() + 12, 4);
        frames_[static_cast<unsigned char>(data[1])] = cycle;
      }
      return true;
    }
    json j = json::parse(data);
    if (j.value("type", "") == "state") state_ = std::move(j);
    return true;
  }

  test_support::WebSocketClient ws_;
  json state_;
  std::map<int, uint32_t> frames_;
};

// FlightGear's side: properties by path, sent as its generic protocol does.
class Sender {
 public:
  Sender(const panel_host::GenericProtocol& protocol, unsigned short port)
      : protocol_(protocol), fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0) throw std::runtime_error("cannot open a UDP socket");
    to_.sin_family = AF_INET;
    to_.sin_port = htons(port);
    to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }
  ~Sender() { ::close(fd_); }
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  std::map<std::string, double> properties;

  std::string data_set() const {
    return panel_host::flightgear_data_set(protocol_, [this](const std::string& node) {
      const auto it = properties.find(node);
      return it == properties.end() ? 0.0 : it->second;
    });
  }
  void send() { send_raw(data_set()); }
  void send_raw(const std::string& datagram) {
    ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
  }

 private:
  const panel_host::GenericProtocol& protocol_;
  int fd_;
  sockaddr_in to_{};
};

// A UDP port on 127.0.0.1 held while this lives (0: none could be had).
class HeldUdpPort {
 public:
  HeldUdpPort() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) == 0)
      port_ = ntohs(a.sin_port);
  }
  ~HeldUdpPort() { ::close(fd_); }
  HeldUdpPort(const HeldUdpPort&) = delete;
  HeldUdpPort& operator=(const HeldUdpPort&) = delete;
  unsigned short port() const { return port_; }

 private:
  int fd_;
  unsigned short port_ = 0;
};

// A value from the state's `values`, where non-finite numbers are words.
inline double value_of(const json& state, uint32_t token) {
  const json& v = state.at("values").at(std::to_string(token));
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    return s == "nan" ? NAN : s == "inf" ? INFINITY : -INFINITY;
  }
  return v.get<double>();
}

}  // namespace live
