// Driving a real `panel-host serve` from outside, as FlightGear and the page
// do: the program in a child process, its WebSocket, and UDP datagrams
// built from a protocol file. Shared by the feed tests and the benchmark.
#pragma once

// Boost 1.74's coroutine header uses std::exchange without including it.
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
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
  explicit Page(unsigned short port) : ws_(io_) {
    ws_.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port});
    ws_.read_message_max(64 << 20);
    ws_.handshake("127.0.0.1:" + std::to_string(port), "/ws");
  }

  void send(const json& m) {
    ws_.text(true);
    ws_.write(boost::asio::buffer(m.dump()));
  }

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
    if (!reading_) {
      reading_ = true;
      ws_.async_read(buffer_, [this](boost::beast::error_code ec, std::size_t) {
        reading_ = false;
        done_ = true;
        ec_ = ec;
      });
    }
    io_.restart();
    io_.run_for(wait);
    if (!done_) return false;
    done_ = false;
    if (ec_) throw std::runtime_error("the WebSocket failed: " + ec_.message());
    const std::string data = boost::beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    if (ws_.got_binary()) {
      if (data.size() >= 16 && data[0] == 1) {
        uint32_t cycle = 0;
        std::memcpy(&cycle, data.data() + 12, 4);
        frames_[static_cast<unsigned char>(data[1])] = cycle;
      }
      return true;
    }
    json m = json::parse(data);
    if (m.value("type", "") == "state") state_ = std::move(m);
    return true;
  }

  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
  boost::beast::flat_buffer buffer_;
  boost::beast::error_code ec_;
  bool reading_ = false, done_ = false;
  json state_;
  std::map<int, uint32_t> frames_;
};

// FlightGear's side: properties by path, sent as its generic protocol does.
class Sender {
 public:
  Sender(const panel_host::GenericProtocol& protocol, unsigned short port)
      : protocol_(protocol), socket_(io_, boost::asio::ip::udp::v4()), to_(boost::asio::ip::make_address("127.0.0.1"), port) {}

  std::map<std::string, double> properties;

  std::string data_set() const {
    return panel_host::flightgear_data_set(protocol_, [this](const std::string& node) {
      const auto it = properties.find(node);
      return it == properties.end() ? 0.0 : it->second;
    });
  }
  void send() { send_raw(data_set()); }
  void send_raw(const std::string& datagram) { socket_.send_to(boost::asio::buffer(datagram), to_); }

 private:
  const panel_host::GenericProtocol& protocol_;
  boost::asio::io_context io_;
  boost::asio::ip::udp::socket socket_;
  boost::asio::ip::udp::endpoint to_;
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
