// A stand-in for X-Plane's UDP interface, as much of it as the feed uses:
// it takes RREF requests on its port and answers each sender with the
// datarefs it asked for, from a scripted flight that keeps moving, until
// the sender asks again with frequency 0. Stopped, it forgets every
// subscription, as a quitting X-Plane does; started again, it listens on
// the same port. Written from X-Plane's description of RREF alone, apart
// from panel-host's code, so that the two check each other.
//
// Its own choices where X-Plane's are not ours to know: replies start
// "RREF,", carry at most 16 values, go out at the highest frequency a
// sender asked for, and a dataref it has no script for reads 0.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace xplane {

using Clock = std::chrono::steady_clock;

// The scripted flight: a climbing, turning twin jet, every value moving.
inline float scripted(const std::string& dataref, double t) {
  const double s = std::sin(t / 5.0), c = std::cos(t / 7.0);
  // Gear up over 8 s from t = 10 of each two-minute loop, down from t = 100.
  const double loop = std::fmod(t, 120.0);
  const double gear = loop < 10 ? 1 : loop < 18 ? 1 - (loop - 10) / 8 : loop < 100 ? 0 : std::min(1.0, (loop - 100) / 8);
  static const std::map<std::string, std::function<double(double, double)>> script = {
      {"sim/cockpit2/gauges/indicators/airspeed_kts_pilot", [](double s, double) { return 220 + 40 * s; }},
      {"sim/flightmodel/misc/machno", [](double s, double) { return 0.38 + 0.07 * s; }},
      {"sim/flightmodel/position/groundspeed", [](double s, double) { return 125 + 20 * s; }},
      {"sim/aircraft/view/acf_Vne", [](double, double) { return 340; }},
      {"sim/cockpit2/engine/indicators/N1_percent[0]", [](double s, double) { return 86 + 4 * s; }},
      {"sim/cockpit2/engine/indicators/N1_percent[1]", [](double, double c) { return 86 + 4 * c; }},
      {"sim/cockpit2/engine/indicators/N2_percent[0]", [](double s, double) { return 93 + 2 * s; }},
      {"sim/cockpit2/engine/indicators/N2_percent[1]", [](double, double c) { return 93 + 2 * c; }},
      {"sim/cockpit2/engine/actuators/throttle_ratio[0]", [](double s, double) { return 0.8 + 0.1 * s; }},
      {"sim/cockpit2/engine/actuators/throttle_ratio[1]", [](double, double c) { return 0.8 + 0.1 * c; }},
      {"sim/cockpit2/engine/indicators/ITT_deg_C[0]", [](double s, double) { return 720 + 30 * s; }},
      {"sim/cockpit2/engine/indicators/ITT_deg_C[1]", [](double, double c) { return 720 + 30 * c; }},
      {"sim/cockpit2/engine/indicators/EGT_deg_C[0]", [](double s, double) { return 640 + 30 * s; }},
      {"sim/cockpit2/engine/indicators/EGT_deg_C[1]", [](double, double c) { return 640 + 30 * c; }},
      {"sim/cockpit2/engine/indicators/oil_temperature_deg_C[0]", [](double s, double) { return 88 + 3 * s; }},
      {"sim/cockpit2/engine/indicators/oil_temperature_deg_C[1]", [](double, double c) { return 88 + 3 * c; }},
      {"sim/cockpit2/engine/indicators/oil_pressure_psi[0]", [](double s, double) { return 55 + 4 * s; }},
      {"sim/cockpit2/engine/indicators/oil_pressure_psi[1]", [](double, double c) { return 55 + 4 * c; }},
      {"sim/cockpit2/electrical/bus_volts[0]", [](double, double) { return 28; }},
      {"sim/cockpit2/electrical/bus_volts[1]", [](double, double) { return 28; }},
      {"sim/cockpit2/electrical/generator_amps[0]", [](double s, double) { return 45 + 5 * s; }},
      {"sim/cockpit2/electrical/generator_amps[1]", [](double, double c) { return 45 + 5 * c; }},
      {"sim/cockpit2/hydraulics/indicators/hydraulic_pressure_1", [](double s, double) { return 3000 + 40 * s; }},
      {"sim/cockpit2/hydraulics/indicators/hydraulic_pressure_2", [](double, double c) { return 3000 + 40 * c; }},
      {"sim/cockpit2/engine/indicators/fuel_flow_kg_sec[0]", [](double s, double) { return 0.36 + 0.05 * s; }},
      {"sim/cockpit2/engine/indicators/fuel_flow_kg_sec[1]", [](double, double c) { return 0.36 + 0.05 * c; }},
      {"sim/cockpit2/controls/flap_ratio", [](double, double) { return 0.25; }},
      {"sim/flightmodel2/controls/flap1_deploy_ratio", [](double s, double) { return 0.25 + 0.01 * s; }},
      {"sim/cockpit2/controls/speedbrake_ratio", [](double, double) { return 0; }},
      {"sim/flightmodel2/controls/speedbrake_ratio", [](double, double) { return 0; }},
      {"sim/cockpit2/controls/elevator_trim", [](double s, double) { return -0.2 + 0.05 * s; }},
      {"sim/cockpit2/controls/aileron_trim", [](double, double c) { return 0.02 * c; }},
      {"sim/cockpit2/controls/rudder_trim", [](double s, double) { return 0.03 * s; }},
      {"sim/cockpit2/electrical/battery_voltage_indicated_volts[0]", [](double, double) { return 27.5; }},
      {"sim/cockpit2/electrical/battery_amps[0]", [](double s, double) { return 4 + s; }},
  };
  if (dataref == "sim/flightmodel/weight/m_fuel_total") return static_cast<float>(4200 - 0.7 * t);
  if (dataref.starts_with("sim/cockpit2/fuel/fuel_quantity[")) return static_cast<float>(1400 - 0.23 * t);
  if (dataref.starts_with("sim/flightmodel2/gear/deploy_ratio[")) return static_cast<float>(gear);
  const auto it = script.find(dataref);
  return it == script.end() ? 0.0f : static_cast<float>(it->second(s, c));
}

class StandIn {
 public:
  struct Request {
    std::string bytes;
    Clock::time_point at;
  };
  static constexpr std::size_t max_pairs = 16;

  // Listens on 127.0.0.1:`port` (0: any free port, kept across restarts);
  // `on_event` is called, off the caller's thread, with each subscription
  // and each end of one.
  explicit StandIn(unsigned short port = 0, std::function<void(const std::string& line)> on_event = {})
      : port_(port), on_event_(std::move(on_event)) {
    start();
  }
  ~StandIn() { stop(); }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  void start() {
    if (running_) return;
    // Not inherited: a child (the panel-host under test) would keep the port.
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port_);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd_);
      throw std::runtime_error("the stand-in cannot listen on port " + std::to_string(port_) + ": " +
                               std::strerror(errno));
    }
    socklen_t n = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    epoch_ = Clock::now();
    running_ = true;
    thread_ = std::thread([this] { run(); });
  }

  // As X-Plane quitting: no more replies, every subscription forgotten.
  void stop() {
    if (!running_) return;
    running_ = false;
    thread_.join();
    ::close(fd_);
    std::lock_guard lock(mutex_);
    subscribers_.clear();
  }

  unsigned short port() const { return port_; }

  // A dataref's value from now on, instead of the script's.
  void set(const std::string& dataref, float value) {
    std::lock_guard lock(mutex_);
    fixed_[dataref] = value;
  }
  // Holds the replies back (subscriptions stay), or lets them go again.
  void hold(bool held) { held_ = held; }

  // Every request taken since the start, in order.
  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Datarefs subscribed now, over all senders.
  std::size_t subscriptions() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [who, s] : subscribers_) n += s.datarefs.size();
    return n;
  }
  // Replies sent so far.
  uint64_t replies() const { return replies_; }

  // One round of replies to every subscriber now, held or not; returns the
  // datagrams sent.
  std::size_t send_now() {
    std::lock_guard lock(mutex_);
    std::size_t sent = 0;
    for (auto& [who, s] : subscribers_) sent += answer(who, s);
    return sent;
  }
  // Any datagram, to the sender that subscribed last, from this socket.
  void send_raw(const std::string& datagram) {
    std::lock_guard lock(mutex_);
    if (subscribers_.empty()) throw std::runtime_error("nobody subscribed to the stand-in");
    send_to(last_sender_, datagram);
  }

 private:
  struct Subscriber {
    std::map<int32_t, std::pair<int32_t, std::string>> datarefs;  // index: frequency, path
    Clock::time_point next{};
  };
  using Who = std::pair<uint32_t, uint16_t>;  // address, port (network order)

  static uint32_t le32(const char* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
  }
  static void put_le32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  }

  void send_to(const Who& who, const std::string& datagram) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = who.first;
    a.sin_port = who.second;
    ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }

  float value(const std::string& dataref, double t) const {
    const auto it = fixed_.find(dataref);
    return it != fixed_.end() ? it->second : scripted(dataref, t);
  }

  std::size_t answer(const Who& who, Subscriber& s) {
    const double t = std::chrono::duration<double>(Clock::now() - epoch_).count();
    std::size_t sent = 0;
    std::string reply;
    for (const auto& [index, sub] : s.datarefs) {
      if (reply.empty()) reply = "RREF,";
      put_le32(reply, static_cast<uint32_t>(index));
      float v = value(sub.second, t);
      uint32_t bits = 0;
      std::memcpy(&bits, &v, 4);
      put_le32(reply, bits);
      if ((reply.size() - 5) / 8 == max_pairs) send_to(who, reply), reply.clear(), ++sent;
    }
    if (!reply.empty()) send_to(who, reply), ++sent;
    replies_ += sent;
    return sent;
  }

  void take(const char* d, std::size_t n, const sockaddr_in& from) {
    // X-Plane reads a request as exactly "RREF\0" and its struct.
    if (n != 413 || std::memcmp(d, "RREF\0", 5) != 0) return;
    const auto frequency = static_cast<int32_t>(le32(d + 5));
    const auto index = static_cast<int32_t>(le32(d + 9));
    const std::string path(d + 13, strnlen(d + 13, 400));
    const Who who{from.sin_addr.s_addr, from.sin_port};
    std::string event;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back({std::string(d, n), Clock::now()});
      Subscriber& s = subscribers_[who];
      if (frequency > 0) {
        s.datarefs[index] = {frequency, path};
        event = "subscribed " + std::to_string(index) + " " + path + " at " + std::to_string(frequency) + " a second";
      } else {
        s.datarefs.erase(index);
        event = "unsubscribed " + std::to_string(index) + " " + path;
      }
      if (s.datarefs.empty()) subscribers_.erase(who);
      else last_sender_ = who;
    }
    if (on_event_) on_event_(event);
  }

  void run() {
    std::vector<char> buffer(65536);
    while (running_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 5) > 0) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n >= 0) take(buffer.data(), static_cast<std::size_t>(n), from);
      }
      if (held_) continue;
      std::lock_guard lock(mutex_);
      const auto now = Clock::now();
      for (auto& [who, s] : subscribers_) {
        if (now < s.next) continue;
        int32_t rate = 1;
        for (const auto& [index, sub] : s.datarefs) rate = std::max(rate, sub.first);
        s.next = std::max(s.next + std::chrono::microseconds(1000000 / rate), now);
        answer(who, s);
      }
    }
  }

  unsigned short port_;
  std::function<void(const std::string& line)> on_event_;
  int fd_ = -1;
  std::thread thread_;
  std::atomic<bool> running_{false}, held_{false};
  std::atomic<uint64_t> replies_{0};
  Clock::time_point epoch_;
  mutable std::mutex mutex_;
  std::map<Who, Subscriber> subscribers_;
  Who last_sender_{};
  std::map<std::string, float> fixed_;
  std::vector<Request> requests_;
};

}  // namespace xplane
