// Clients of a running `panel-host serve` for the server's tests: a raw
// TCP connection with a bound on every wait, HTTP requests made by hand,
// and a WebSocket whose messages are read by type.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "websocket_client.h"

namespace panel_host::serve_clients {

using Clock = std::chrono::steady_clock;
using json = nlohmann::json;
using namespace std::chrono_literals;

// A TCP connection to the bench, blocking with a bound on every wait.
class Connection {
 public:
  explicit Connection(unsigned short port, int receive_buffer = 0, const char* to = "127.0.0.1",
                      const char* from = nullptr) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (from != nullptr) {
      sockaddr_in f{};
      f.sin_family = AF_INET;
      ::inet_pton(AF_INET, from, &f.sin_addr);
      ::bind(fd_, reinterpret_cast<sockaddr*>(&f), sizeof f);
    }
    if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    timeval tv{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, to, &a.sin_addr);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("cannot connect");
  }
  ~Connection() { ::close(fd_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Everything until the peer closes, the header ends (when `header_only`), or the wait passes.
  std::string receive(bool header_only) {
    std::string got;
    char buf[8192];
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
      if (header_only && got.find("\r\n\r\n") != std::string::npos) break;
    }
    return got;
  }
  // What one read brings, at most `most` bytes; empty when the peer has
  // closed or nothing came within the wait.
  std::string read_some(std::size_t most) {
    std::string buf(most, '\0');
    const ssize_t n = ::recv(fd_, buf.data(), most, 0);
    buf.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return buf;
  }
  // True once the peer has reset the connection, found without reading.
  bool hung_up() {
    pollfd p{.fd = fd_, .events = 0, .revents = 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR)) != 0;
  }
  // True when the peer has closed (a read ends, not times out).
  bool closed_by_peer() {
    char c;
    const ssize_t n = ::recv(fd_, &c, 1, 0);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }

 private:
  int fd_ = -1;
};

inline int status_of(const std::string& response) {
  return response.size() > 12 && response.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(response.substr(9, 3)) : 0;
}

inline std::string get(unsigned short port, const std::string& target, const std::string& host) {
  Connection c(port);
  c.send("GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
  return c.receive(false);
}

inline std::string upgrade(unsigned short port, const std::string& target, const std::string& host, const std::string& origin,
                           const char* from = nullptr) {
  Connection c(port, 0, "127.0.0.1", from);
  std::string req = "GET " + target + " HTTP/1.1\r\nHost: " + host +
                    "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  if (!origin.empty()) req += "Origin: " + origin + "\r\n";
  c.send(req + "\r\n");
  return c.receive(true);
}

// A page's socket: every message kept, read by type.
class Client {
 public:
  // `from`: the loopback address it connects from (127.0.0.N stand for
  // other machines), `to`: the one it reaches the bench at.
  Client(unsigned short port, const std::string& target = "/ws", const char* from = nullptr, const char* to = "127.0.0.1")
      : ws_(port, target, from, to) {}
  void send(const json& m) { ws_.send_text(m.dump()); }
  // The next message of this type (binary ones are "binary"), skipping others.
  std::optional<json> next(const std::string& type, Clock::duration wait = 20s) {
    const auto until = Clock::now() + wait;
    while (Clock::now() < until) {
      auto m = read_one(until - Clock::now());
      if (m && (*m)["type"] == type) return m;
    }
    return std::nullopt;
  }
  // The next message of any of these types.
  std::optional<json> next_of(const std::vector<std::string>& types, Clock::duration wait = 20s) {
    const auto until = Clock::now() + wait;
    while (Clock::now() < until) {
      auto m = read_one(until - Clock::now());
      if (m && std::find(types.begin(), types.end(), (*m)["type"].get<std::string>()) != types.end()) return m;
    }
    return std::nullopt;
  }
  std::string last_binary;

 private:
  std::optional<json> read_one(Clock::duration wait) {
    auto m = ws_.read(wait);
    if (!m) return std::nullopt;
    if (m->binary) {
      last_binary = std::move(m->data);
      return json{{"type", "binary"}, {"kind", static_cast<int>(static_cast<unsigned char>(last_binary[0]))}};
    }
    return json::parse(m->data);
  }

  test_support::WebSocketClient ws_;
};

}  // namespace panel_host::serve_clients
