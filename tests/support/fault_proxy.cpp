// fault-proxy: a bad network between clients and a server, on loopback, for
// the tests and soaks that watch the bench and its displays live through one.
//
//   fault-proxy tcp|udp LISTEN_PORT TARGET_HOST:TARGET_PORT
//               [--listen ADDR] [--from ADDR] [--seed S]
//
// LISTEN_PORT 0 takes a free port. --listen is the address it listens at
// (127.0.0.1); --from the address its own connections to the target come
// from, so that the server sees each proxy as a machine of its own. The
// first line on standard output is `listening on ADDR:PORT`. Then one
// command a line on standard input, each answered with one line, "ok ..."
// or "error ...":
//
//   latency MS [JITTER_MS]  tcp: each chunk arrives MS ± JITTER_MS later,
//                           each direction, never before the one read before it
//   rate BITS [UP_BITS]     tcp: bits a second a direction (the second number,
//                           if given, client to server); 0 is no cap
//   stall SECONDS           tcp: nothing passes either way, connections stay
//                           open; new ones are taken but reach the target
//                           only once it ends
//   reset [AFTER_BYTES]     tcp: every open connection reset (RST) both sides,
//                           at once or after that many more bytes towards its client
//   vanish                  tcp: every open connection goes silent for good
//                           (no FIN, no RST); new ones work
//   loss P, dup P           udp: a datagram's chance of being dropped, sent twice
//   burst MS                udp: every datagram dropped for MS
//   clear                   every fault off (a stall and a burst end)
//   stats                   what passed and what did not
//
// End of standard input, SIGTERM or SIGINT end it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Time = Clock::time_point;
using Seconds = std::chrono::duration<double>;

// What the proxy holds a direction beyond what its link has in flight: a
// bottleneck's small queue, not a reservoir that would hide backpressure.
constexpr std::size_t kQueueBytes = 32 * 1024;
// The upstream socket's receive buffer: small, so that a capped link makes
// the server's own writes wait rather than the kernel's buffers fill.
constexpr int kUpstreamReceiveBuffer = 16 * 1024;
// An uncapped link's speed, for how much it may hold in flight under latency.
constexpr double kUncappedBytesPerSecond = 125e6;
constexpr std::size_t kSegment = 1448;  // what a capped link lets out at a time, at least
constexpr std::size_t kReadMax = 64 * 1024;
constexpr std::size_t kLineMax = 512;
constexpr std::size_t kMaxConnections = 256;  // live ones; more are refused with RST
constexpr std::size_t kMaxVanished = 256;     // kept silent; beyond it the oldest is reset
constexpr auto kConnectTimeout = std::chrono::seconds(10);
constexpr auto kAcceptBackoff = std::chrono::milliseconds(100);
constexpr auto kLongestWait = std::chrono::seconds(1);
constexpr int kDatagramsAWake = 64;  // so that commands are answered under a flood
constexpr int kDatagramBuffer = 1 << 20;

int signal_pipe[2] = {-1, -1};

void on_signal(int) {
  const int saved = errno;
  const char c = 1;
  [[maybe_unused]] const auto n = ::write(signal_pipe[1], &c, 1);
  errno = saved;
}

// Closed with RST rather than FIN.
void close_reset(int fd) {
  if (fd < 0) return;
  const linger l{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::close(fd);
}

struct Address {
  sockaddr_storage storage{};
  socklen_t length = 0;
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
  int family() const { return storage.ss_family; }
  bool operator==(const Address& o) const {
    return length == o.length && std::memcmp(&storage, &o.storage, length) == 0;
  }
};

std::optional<Address> resolve(const std::string& host, const std::string& port, int socktype) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = socktype;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) return std::nullopt;
  Address a;
  std::memcpy(&a.storage, found->ai_addr, found->ai_addrlen);
  a.length = found->ai_addrlen;
  ::freeaddrinfo(found);
  return a;
}

// HOST:PORT or [V6]:PORT.
std::optional<Address> resolve_host_port(std::string_view text, int socktype) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return std::nullopt;
  std::string host(text.substr(0, colon));
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return resolve(host, std::string(text.substr(colon + 1)), socktype);
}

std::string show(const Address& a) {
  char host[INET6_ADDRSTRLEN] = "?";
  unsigned port = 0;
  if (a.family() == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&a.storage);
    ::inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    port = ntohs(in->sin_port);
    return std::string(host) + ":" + std::to_string(port);
  }
  const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&a.storage);
  ::inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
  port = ntohs(in6->sin6_port);
  return "[" + std::string(host) + "]:" + std::to_string(port);
}

// A number the whole word spells, within [lo, hi].
std::optional<double> number(std::string_view word, double lo, double hi) {
  if (word.empty() || word.size() > 32) return std::nullopt;
  const std::string s(word);
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(s.c_str(), &end);
  if (errno != 0 || end != s.c_str() + s.size() || !(v >= lo && v <= hi)) return std::nullopt;
  return v;
}

// Repeatable from its seed on any machine: the draws are the engine's own
// bits, not a library's distribution.
struct Random {
  std::mt19937_64 engine;
  double uniform() { return static_cast<double>(engine() >> 11) * 0x1.0p-53; }
};

struct Faults {
  double latency_ms = 0, jitter_ms = 0;
  double down_bits = 0, up_bits = 0;  // a second; 0 is no cap
  Time stall_until{};
  double loss = 0, dup = 0;
  Time burst_until{};
};

struct Counts {
  std::uint64_t accepted = 0, refused = 0, failed_connects = 0, resets = 0, vanished = 0;
  std::uint64_t up_bytes = 0, down_bytes = 0;
  std::uint64_t datagrams_in = 0, datagrams_passed = 0, datagrams_dropped = 0, datagrams_duplicated = 0;
};

struct Chunk {
  Time due;
  std::string bytes;
  std::size_t sent = 0;
};

// One way of a connection: read from `from`, held as chunks on their way,
// written to `to` once due.
struct Direction {
  bool down = false;  // server to client
  std::deque<Chunk> chunks;
  std::size_t held = 0;  // read, not yet written
  Time last_due{};
  double tokens = 0;
  Time refilled{};
  double bucket_rate = -1;  // the rate the bucket was filled for
  bool eof = false;         // the source has finished sending
  bool failed = false;      // the source was reset: the destination is, once all is delivered
  bool shut = false;        // FIN passed on
  bool blocked = false;     // the destination's buffer was full at the last write
};

struct Connection {
  enum class State { waiting, connecting, open, vanished } state = State::waiting;
  int client = -1, server = -1;
  Time since{};
  Direction up, down;
  std::optional<std::uint64_t> reset_after;  // bytes towards the client before a reset
  bool done = false;
};

double bytes_a_second(double bits) { return bits / 8.0; }

std::string num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", v);
  return text;
}

class Proxy {
 public:
  Proxy(bool tcp, int listener, Address target, std::optional<Address> from, std::uint64_t seed)
      : tcp_(tcp), listener_(listener), target_(target), from_(from) {
    jitter_.engine.seed(seed);
    // A stream each way, so that a datagram's fate does not hang on how
    // the two ways interleave.
    forward_.engine.seed(seed ^ 0x5bd1e9955bd1e995u);
    back_.engine.seed(seed ^ 0x9e3779b97f4a7c15u);
  }

  int run();

 private:
  // Link state.
  double rate_of(const Direction& d) const { return d.down ? faults_.down_bits : faults_.up_bits; }
  bool stalled(Time now) const { return now < faults_.stall_until; }
  std::size_t window(const Direction& d) const {
    const double speed = rate_of(d) > 0 ? bytes_a_second(rate_of(d)) : kUncappedBytesPerSecond;
    return kQueueBytes + static_cast<std::size_t>(speed * (faults_.latency_ms + faults_.jitter_ms) / 1000.0);
  }
  double depth(const Direction& d) const {
    return std::clamp(bytes_a_second(rate_of(d)) * 0.02, 512.0, 64.0 * 1024);
  }
  double threshold(const Direction& d) const { return std::min(depth(d), static_cast<double>(kSegment)); }
  void refill(Direction& d, Time now) const;
  bool may_read(Direction& d, Time now) const;
  std::optional<Time> wake_for(Direction& d, Time now) const;

  // TCP.
  void accept_all(Time now);
  void start(Connection& c, Time now);
  void finish_connect(Connection& c);
  void read_from(Connection& c, Direction& d, Time now);
  void write_due(Connection& c, Direction& d, Time now);
  void settle(Connection& c);
  void abort(Connection& c);
  void close_quietly(Connection& c);
  int fd_from(const Connection& c, const Direction& d) const { return d.down ? c.server : c.client; }
  int fd_to(const Connection& c, const Direction& d) const { return d.down ? c.client : c.server; }

  // UDP.
  void relay_datagrams(int from_fd, bool to_target, Time now);

  // Control.
  bool read_commands(Time now);
  std::string command(std::string_view line, Time now);
  std::string stats() const;
  void reply(const std::string& line);

  bool tcp_;
  int listener_;
  Address target_;
  std::optional<Address> from_;
  int upstream_udp_ = -1;
  std::optional<Address> last_sender_;
  Faults faults_;
  Counts counts_;
  Random jitter_, forward_, back_;
  std::list<Connection> connections_;
  Time accept_paused_until_{};
  std::string input_;
  bool overlong_ = false;
};

void Proxy::refill(Direction& d, Time now) const {
  const double rate = rate_of(d);
  if (rate <= 0) return;
  if (d.bucket_rate != rate) {  // a new cap starts with a full bucket
    d.bucket_rate = rate;
    d.tokens = depth(d);
    d.refilled = now;
    return;
  }
  d.tokens = std::min(depth(d), d.tokens + Seconds(now - d.refilled).count() * bytes_a_second(rate));
  d.refilled = now;
}

bool Proxy::may_read(Direction& d, Time now) const {
  if (d.eof || d.failed || d.held >= window(d)) return false;
  if (rate_of(d) <= 0) return true;
  refill(d, now);
  return d.tokens >= threshold(d);
}

// When this direction has something to do that no socket will say.
std::optional<Time> Proxy::wake_for(Direction& d, Time now) const {
  std::optional<Time> at;
  if (!d.chunks.empty() && !d.blocked && d.chunks.front().due > now) at = d.chunks.front().due;
  if (!d.eof && !d.failed && d.held < window(d) && rate_of(d) > 0) {
    refill(d, now);
    if (d.tokens < threshold(d)) {
      const auto wait = Seconds((threshold(d) - d.tokens) / bytes_a_second(rate_of(d)));
      const Time t = now + std::chrono::duration_cast<Clock::duration>(wait) + std::chrono::microseconds(100);
      at = at ? std::min(*at, t) : t;
    }
  }
  return at;
}

void Proxy::accept_all(Time now) {
  for (int i = 0; i < 64; ++i) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        accept_paused_until_ = now + kAcceptBackoff;
      return;
    }
    const std::size_t live = std::count_if(connections_.begin(), connections_.end(),
                                           [](const Connection& c) { return c.state != Connection::State::vanished; });
    if (live >= kMaxConnections) {
      ++counts_.refused;
      close_reset(fd);
      continue;
    }
    ++counts_.accepted;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Connection& c = connections_.emplace_back();
    c.client = fd;
    c.since = now;
    c.down.down = true;
    if (!stalled(now)) start(c, now);
  }
}

void Proxy::start(Connection& c, Time now) {
  c.since = now;
  c.server = ::socket(target_.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (c.server < 0) {
    ++counts_.failed_connects;
    abort(c);
    return;
  }
  // Before connecting: the window the server is offered follows from it.
  ::setsockopt(c.server, SOL_SOCKET, SO_RCVBUF, &kUpstreamReceiveBuffer, sizeof kUpstreamReceiveBuffer);
  const int one = 1;
  ::setsockopt(c.server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (from_ && ::bind(c.server, from_->get(), from_->length) != 0) {
    ++counts_.failed_connects;
    abort(c);
    return;
  }
  if (::connect(c.server, target_.get(), target_.length) == 0) {
    c.state = Connection::State::open;
  } else if (errno == EINPROGRESS) {
    c.state = Connection::State::connecting;
  } else {
    ++counts_.failed_connects;
    abort(c);
  }
}

void Proxy::finish_connect(Connection& c) {
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(c.server, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  if (error == 0) {
    c.state = Connection::State::open;
  } else if (error != EINPROGRESS) {
    ++counts_.failed_connects;
    abort(c);
  }
}

void Proxy::read_from(Connection& c, Direction& d, Time now) {
  if (!may_read(d, now)) return;
  std::size_t want = std::min(kReadMax, window(d) - d.held);
  if (rate_of(d) > 0) want = std::min(want, static_cast<std::size_t>(d.tokens));
  char buffer[kReadMax];
  const ssize_t n = ::recv(fd_from(c, d), buffer, want, MSG_DONTWAIT);
  if (n == 0) {
    d.eof = true;
  } else if (n < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) d.failed = true;
  } else {
    if (rate_of(d) > 0) d.tokens -= static_cast<double>(n);
    double delay_ms = faults_.latency_ms;
    if (faults_.jitter_ms > 0) delay_ms += (jitter_.uniform() * 2 - 1) * faults_.jitter_ms;
    const Time arrives = now + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double, std::milli>(std::max(0.0, delay_ms)));
    // As TCP delivers: never before what was read before it.
    const Time due = std::max(arrives, d.last_due);
    d.last_due = due;
    d.chunks.push_back(Chunk{due, std::string(buffer, static_cast<std::size_t>(n))});
    d.held += static_cast<std::size_t>(n);
  }
}

void Proxy::write_due(Connection& c, Direction& d, Time now) {
  while (!c.done && !d.blocked && !d.chunks.empty() && d.chunks.front().due <= now) {
    Chunk& chunk = d.chunks.front();
    std::size_t length = chunk.bytes.size() - chunk.sent;
    if (d.down && c.reset_after) length = std::min<std::uint64_t>(length, *c.reset_after);
    if (length == 0) break;
    const ssize_t n = ::send(fd_to(c, d), chunk.bytes.data() + chunk.sent, length, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        d.blocked = true;
      } else if (errno != EINTR) {
        abort(c);  // the peer is gone: so is the link for the other
      }
      return;
    }
    chunk.sent += static_cast<std::size_t>(n);
    d.held -= static_cast<std::size_t>(n);
    (d.down ? counts_.down_bytes : counts_.up_bytes) += static_cast<std::uint64_t>(n);
    if (d.down && c.reset_after) *c.reset_after -= static_cast<std::uint64_t>(n);
    if (chunk.sent == chunk.bytes.size()) d.chunks.pop_front();
  }
  if (d.down && c.reset_after && *c.reset_after == 0 && !c.done) {
    ++counts_.resets;
    abort(c);
  }
}

// Passes on a finished or failed source once all it sent is delivered.
void Proxy::settle(Connection& c) {
  for (Direction* d : {&c.up, &c.down}) {
    if (c.done || !d->chunks.empty()) continue;
    if (d->failed) {
      abort(c);
    } else if (d->eof && !d->shut) {
      ::shutdown(fd_to(c, *d), SHUT_WR);
      d->shut = true;
    }
  }
  if (!c.done && c.up.shut && c.down.shut) close_quietly(c);
}

void Proxy::abort(Connection& c) {
  close_reset(c.client);
  close_reset(c.server);
  c.client = c.server = -1;
  c.done = true;
}

void Proxy::close_quietly(Connection& c) {
  if (c.client >= 0) ::close(c.client);
  if (c.server >= 0) ::close(c.server);
  c.client = c.server = -1;
  c.done = true;
}

void Proxy::relay_datagrams(int from_fd, bool to_target, Time now) {
  char buffer[65536];
  for (int i = 0; i < kDatagramsAWake; ++i) {
    Address sender;
    sender.length = sizeof sender.storage;
    const ssize_t n = ::recvfrom(from_fd, buffer, sizeof buffer, MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&sender.storage), &sender.length);
    if (n < 0) return;
    if (to_target) {
      last_sender_ = sender;
    } else if (!(sender == target_) || !last_sender_) {
      continue;  // only the target's answers go back, to whoever spoke last
    }
    ++counts_.datagrams_in;
    // Both drawn for every datagram, so that a seed gives the same fates
    // whatever the settings.
    Random& random = to_target ? forward_ : back_;
    const bool lost = random.uniform() < faults_.loss;
    const bool twice = random.uniform() < faults_.dup;
    if (now < faults_.burst_until || lost) {
      ++counts_.datagrams_dropped;
      continue;
    }
    const int out = to_target ? upstream_udp_ : listener_;
    const Address& to = to_target ? target_ : *last_sender_;
    ::sendto(out, buffer, static_cast<std::size_t>(n), MSG_DONTWAIT, to.get(), to.length);
    ++counts_.datagrams_passed;
    if (twice) {
      ::sendto(out, buffer, static_cast<std::size_t>(n), MSG_DONTWAIT, to.get(), to.length);
      ++counts_.datagrams_duplicated;
    }
  }
}

void Proxy::reply(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// False at the end of standard input.
bool Proxy::read_commands(Time now) {
  char buffer[4096];
  const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
  if (n == 0) return false;
  if (n < 0) return errno == EAGAIN || errno == EINTR;
  for (ssize_t i = 0; i < n; ++i) {
    const char ch = buffer[i];
    if (ch == '\n') {
      reply(overlong_ ? "error line longer than " + std::to_string(kLineMax) + " bytes" : command(input_, now));
      input_.clear();
      overlong_ = false;
    } else if (input_.size() < kLineMax) {
      input_ += ch;
    } else {
      overlong_ = true;
    }
  }
  return true;
}

std::string Proxy::command(std::string_view line, Time now) {
  std::vector<std::string_view> words;
  while (!line.empty()) {
    const auto start = line.find_first_not_of(" \t\r");
    if (start == std::string_view::npos) break;
    line.remove_prefix(start);
    const auto end = line.find_first_of(" \t\r");
    words.push_back(line.substr(0, end));
    line.remove_prefix(end == std::string_view::npos ? line.size() : end);
  }
  if (words.empty()) return "error empty command";
  const std::string_view name = words[0];
  const std::size_t args = words.size() - 1;
  const auto arg = [&](std::size_t i, double lo, double hi) { return i <= args ? number(words[i], lo, hi) : std::nullopt; };
  const auto until = [&](double seconds) {
    return now + std::chrono::duration_cast<Clock::duration>(Seconds(seconds));
  };
  const bool tcp_only = name == "latency" || name == "rate" || name == "stall" || name == "reset" || name == "vanish";
  const bool udp_only = name == "loss" || name == "dup" || name == "burst";
  if ((tcp_only && !tcp_) || (udp_only && tcp_))
    return "error " + std::string(name) + " is for " + (tcp_ ? "udp" : "tcp") + " mode";

  if (name == "latency" && (args == 1 || args == 2)) {
    const auto ms = arg(1, 0, 60000);
    const auto jitter = args == 2 ? arg(2, 0, 60000) : std::optional<double>(0);
    if (!ms || !jitter) return "error latency MS [JITTER_MS]: 0 to 60000 each";
    faults_.latency_ms = *ms;
    faults_.jitter_ms = *jitter;
    return "ok latency " + num(*ms) + " ms, jitter " + num(*jitter) + " ms";
  }
  if (name == "rate" && (args == 1 || args == 2)) {
    const auto down = arg(1, 0, 1e12);
    const auto up = args == 2 ? arg(2, 0, 1e12) : down;
    if (!down || !up) return "error rate BITS_PER_SECOND [UP_BITS_PER_SECOND]: 0 (no cap) to 1e12";
    faults_.down_bits = *down;
    faults_.up_bits = *up;
    return "ok rate " + num(*down) + " bit/s down, " + num(*up) + " bit/s up";
  }
  if (name == "stall" && args == 1) {
    const auto seconds = arg(1, 0, 3600);
    if (!seconds) return "error stall SECONDS: 0 to 3600";
    faults_.stall_until = until(*seconds);
    return "ok stall " + num(*seconds) + " s";
  }
  if (name == "reset" && args <= 1) {
    const auto after = args == 1 ? arg(1, 0, 1e15) : std::optional<double>(0);
    if (!after) return "error reset [AFTER_BYTES]";
    std::size_t n = 0;
    for (Connection& c : connections_) {
      if (c.done || c.state == Connection::State::vanished) continue;
      ++n;
      if (*after == 0) {
        ++counts_.resets;
        abort(c);
      } else {
        c.reset_after = static_cast<std::uint64_t>(*after);
      }
    }
    if (*after == 0) return "ok reset " + std::to_string(n) + " connections";
    return "ok " + std::to_string(n) + " connections reset after " + num(*after) + " more bytes downstream";
  }
  if (name == "vanish" && args == 0) {
    std::size_t n = 0;
    for (Connection& c : connections_) {
      if (c.done || c.state == Connection::State::vanished) continue;
      c.state = Connection::State::vanished;
      c.since = now;
      c.up.chunks.clear();
      c.down.chunks.clear();
      ++n;
    }
    counts_.vanished += n;
    // Silent connections hold descriptors: the oldest go once there are many.
    std::size_t silent = std::count_if(connections_.begin(), connections_.end(),
                                       [](const Connection& c) { return c.state == Connection::State::vanished && !c.done; });
    for (Connection& c : connections_) {
      if (silent <= kMaxVanished) break;
      if (c.state == Connection::State::vanished && !c.done) {
        abort(c);
        --silent;
      }
    }
    return "ok vanished " + std::to_string(n) + " connections";
  }
  if (name == "loss" && args == 1) {
    const auto p = arg(1, 0, 1);
    if (!p) return "error loss P: 0 to 1";
    faults_.loss = *p;
    return "ok loss " + num(*p);
  }
  if (name == "dup" && args == 1) {
    const auto p = arg(1, 0, 1);
    if (!p) return "error dup P: 0 to 1";
    faults_.dup = *p;
    return "ok dup " + num(*p);
  }
  if (name == "burst" && args == 1) {
    const auto ms = arg(1, 0, 3600000);
    if (!ms) return "error burst MS: 0 to 3600000";
    faults_.burst_until = until(*ms / 1000.0);
    return "ok burst " + num(*ms) + " ms";
  }
  if (name == "clear" && args == 0) {
    faults_ = Faults{};
    for (Connection& c : connections_) c.reset_after.reset();
    return "ok cleared";
  }
  if (name == "stats" && args == 0) return "ok " + stats();
  if (name == "latency" || name == "rate" || name == "stall" || name == "reset" || name == "vanish" || name == "loss" ||
      name == "dup" || name == "burst" || name == "clear" || name == "stats")
    return "error wrong number of arguments to " + std::string(name);
  return "error unknown command: " + std::string(name.substr(0, 64));
}

std::string Proxy::stats() const {
  const auto n = [](std::uint64_t v) { return std::to_string(v); };
  if (!tcp_)
    return "datagrams=" + n(counts_.datagrams_in) + " passed=" + n(counts_.datagrams_passed) +
           " dropped=" + n(counts_.datagrams_dropped) + " duplicated=" + n(counts_.datagrams_duplicated);
  std::uint64_t open = 0, silent = 0;
  for (const Connection& c : connections_) {
    if (c.done) continue;
    (c.state == Connection::State::vanished ? silent : open) += 1;
  }
  return "connections=" + n(counts_.accepted) + " open=" + n(open) + " vanished=" + n(silent) +
         " refused=" + n(counts_.refused) + " failed_connects=" + n(counts_.failed_connects) +
         " resets=" + n(counts_.resets) + " up_bytes=" + n(counts_.up_bytes) + " down_bytes=" + n(counts_.down_bytes);
}

int Proxy::run() {
  if (!tcp_) {
    upstream_udp_ = ::socket(target_.family(), SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (upstream_udp_ < 0 || (from_ && ::bind(upstream_udp_, from_->get(), from_->length) != 0)) {
      std::fprintf(stderr, "fault-proxy: cannot open the socket towards the target: %s\n", std::strerror(errno));
      return 1;
    }
    // Deep, so that only the faults asked for lose datagrams, not a moment
    // the proxy was not scheduled (as far as the system allows).
    for (const int fd : {listener_, upstream_udp_}) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kDatagramBuffer, sizeof kDatagramBuffer);
  }
  std::vector<pollfd> polls;
  struct Slot {
    Connection* c;
    bool client;
  };
  std::vector<Slot> slots;
  for (;;) {
    Time now = Clock::now();
    std::optional<Time> wake;
    const auto wake_at = [&](Time t) { wake = wake ? std::min(*wake, t) : t; };
    polls.assign({{STDIN_FILENO, POLLIN, 0}, {signal_pipe[0], POLLIN, 0}});
    slots.clear();
    if (now >= accept_paused_until_) {
      polls.push_back({listener_, POLLIN, 0});
    } else {
      wake_at(accept_paused_until_);
    }
    if (!tcp_) polls.push_back({upstream_udp_, POLLIN, 0});
    const std::size_t fixed = polls.size();
    if (stalled(now)) wake_at(faults_.stall_until);
    for (Connection& c : connections_) {
      if (c.state == Connection::State::connecting) {
        if (stalled(now)) continue;
        polls.push_back({c.server, POLLOUT, 0});
        slots.push_back({&c, false});
        wake_at(c.since + kConnectTimeout);
      } else if (c.state == Connection::State::open && !stalled(now)) {
        // A socket is watched only for what is wanted of it, so that one the
        // peer has hung up does not wake the loop while the link holds back.
        short client_events = 0, server_events = 0;
        if (may_read(c.up, now)) client_events |= POLLIN;
        if (may_read(c.down, now)) server_events |= POLLIN;
        if (c.down.blocked) client_events |= POLLOUT;
        if (c.up.blocked) server_events |= POLLOUT;
        if (client_events != 0) {
          polls.push_back({c.client, client_events, 0});
          slots.push_back({&c, true});
        }
        if (server_events != 0) {
          polls.push_back({c.server, server_events, 0});
          slots.push_back({&c, false});
        }
        for (Direction* d : {&c.up, &c.down})
          if (const auto t = wake_for(*d, now)) wake_at(*t);
      }
    }
    int timeout_ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(kLongestWait).count());
    if (wake) {
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*wake - now).count();
      timeout_ms = static_cast<int>(std::clamp<long long>(ms, 0, timeout_ms));
    }
    if (::poll(polls.data(), polls.size(), timeout_ms) < 0 && errno != EINTR) {
      std::fprintf(stderr, "fault-proxy: poll: %s\n", std::strerror(errno));
      return 1;
    }
    now = Clock::now();
    if (polls[1].revents != 0) return 0;  // SIGTERM or SIGINT
    if (polls[0].revents != 0 && !read_commands(now)) return 0;
    for (std::size_t i = 2; i < fixed; ++i) {
      if (polls[i].revents == 0) continue;
      if (tcp_) {
        accept_all(now);
      } else {
        relay_datagrams(polls[i].fd, polls[i].fd == listener_, now);
      }
    }
    // What the sockets said.
    for (std::size_t i = fixed; i < polls.size(); ++i) {
      const short revents = polls[i].revents;
      Connection& c = *slots[i - fixed].c;
      if (revents == 0 || c.done) continue;
      if (c.state == Connection::State::connecting) {
        finish_connect(c);
      } else if (c.state == Connection::State::open) {
        const bool client = slots[i - fixed].client;
        if (revents & (POLLOUT | POLLERR | POLLHUP)) (client ? c.down : c.up).blocked = false;
        if (revents & (POLLIN | POLLERR | POLLHUP)) read_from(c, client ? c.up : c.down, now);
      }
    }
    // What time says.
    for (Connection& c : connections_) {
      if (c.done) continue;
      if (c.state == Connection::State::waiting && !stalled(now)) start(c, now);
      if (c.state == Connection::State::connecting && !stalled(now) && now - c.since > kConnectTimeout) {
        // SO_ERROR says nothing while a connect is under way: ask poll.
        pollfd p{c.server, POLLOUT, 0};
        if (::poll(&p, 1, 0) == 1) {
          finish_connect(c);
        } else {
          ++counts_.failed_connects;
          abort(c);
        }
      }
      if (c.state != Connection::State::open || stalled(now)) continue;
      write_due(c, c.up, now);
      write_due(c, c.down, now);
      settle(c);
    }
    connections_.remove_if([](const Connection& c) { return c.done; });
  }
}

[[noreturn]] void usage() {
  std::fputs(
      "usage: fault-proxy tcp|udp LISTEN_PORT TARGET_HOST:TARGET_PORT [--listen ADDR] [--from ADDR] [--seed S]\n"
      "  then commands on standard input, one a line: latency MS [JITTER_MS], rate BITS [UP_BITS], stall SECONDS,\n"
      "  reset [AFTER_BYTES], vanish (tcp); loss P, dup P, burst MS (udp); clear; stats\n",
      stderr);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) usage();
  const std::string mode = argv[1];
  if (mode != "tcp" && mode != "udp") usage();
  const bool tcp = mode == "tcp";
  const auto port = number(argv[2], 0, 65535);
  if (!port || *port != static_cast<int>(*port)) usage();
  const int socktype = tcp ? SOCK_STREAM : SOCK_DGRAM;
  const auto target = resolve_host_port(argv[3], socktype);
  if (!target) {
    std::fprintf(stderr, "fault-proxy: cannot resolve the target %s\n", argv[3]);
    return 2;
  }
  std::string listen_host = "127.0.0.1";
  std::optional<Address> from;
  std::uint64_t seed = std::random_device{}();
  for (int i = 4; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) usage();
    const std::string value = argv[++i];
    if (a == "--listen") {
      listen_host = value;
    } else if (a == "--from") {
      from = resolve(value, "0", socktype);
      if (!from) usage();
    } else if (a == "--seed") {
      const auto s = number(value, 0, 9007199254740991.0);
      if (!s || *s != static_cast<std::uint64_t>(*s)) usage();
      seed = static_cast<std::uint64_t>(*s);
    } else {
      usage();
    }
  }
  const auto listen_at = resolve(listen_host, std::to_string(static_cast<int>(*port)), socktype);
  if (!listen_at) {
    std::fprintf(stderr, "fault-proxy: cannot resolve the listening address %s\n", listen_host.c_str());
    return 2;
  }

  const int listener = ::socket(listen_at->family(), socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int one = 1;
  if (listener < 0 || ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      ::bind(listener, listen_at->get(), listen_at->length) != 0 || (tcp && ::listen(listener, 128) != 0)) {
    std::fprintf(stderr, "fault-proxy: cannot listen on %s: %s\n", show(*listen_at).c_str(), std::strerror(errno));
    return 1;
  }
  Address bound;
  bound.length = sizeof bound.storage;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&bound.storage), &bound.length);

  if (::pipe2(signal_pipe, O_NONBLOCK | O_CLOEXEC) != 0) return 1;
  struct sigaction action{};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  std::printf("listening on %s\n", show(bound).c_str());
  std::fflush(stdout);
  Proxy proxy(tcp, listener, *target, from, seed);
  return proxy.run();
}
