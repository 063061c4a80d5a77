// The fault proxy held to what it claims, against small servers of the
// test's own: bytes pass intact and in order whatever the link does, each
// fault is what a client sees, the cap holds and pushes back on the
// server, and a seed gives the same datagrams' fates every time.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Passed to posix_spawn so the proxy inherits the test's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

sockaddr_in loopback(unsigned short port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Reads the port the kernel chose after a bind to port 0.
unsigned short port_of(int fd) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  return ntohs(a.sin_port);
}

// The proxy as a child, driven through its standard input and output.
class Proxy {
 public:
  // Pipes are close-on-exec, so only the ends dup2'd onto stdin and stdout reach the child. The
  // parent closes the child's ends so that closing `to_` gives the proxy end of input. The "0"
  // argument lets the proxy report its real port in its first line.
  explicit Proxy(const std::string& mode, unsigned short target, std::vector<std::string> extra = {}) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> args{ZAZ_FAULT_PROXY, mode, "0", "127.0.0.1:" + std::to_string(target)};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const int rc = posix_spawn(&pid_, ZAZ_FAULT_PROXY, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
    if (rc != 0) throw std::runtime_error("cannot start " ZAZ_FAULT_PROXY);
    const std::string first = line();
    const auto colon = first.rfind(':');
    if (first.rfind("listening on 127.0.0.1:", 0) != 0 || colon == std::string::npos)
      throw std::runtime_error("the proxy said '" + first + "'");
    port = static_cast<unsigned short>(std::stoi(first.substr(colon + 1)));
  }
  // Waits up to 100 x 50 ms = 5 s for the proxy to exit, then kills it and reaps it.
  ~Proxy() {
    ::close(to_);  // its end of input: it ends
    int status = 0;
    for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(50ms);
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    ::close(from_);
  }

  // One line out, one line back; a short write answers "(not written)" instead of blocking on a
  // reply.
  std::string command(const std::string& text) {
    const std::string l = text + "\n";
    if (::write(to_, l.data(), l.size()) != static_cast<ssize_t>(l.size())) return "(not written)";
    return line();
  }

  // A number from `stats`.
  std::uint64_t stat(const std::string& key) {
    // Matching " key=" with the leading space avoids a hit inside a longer key. The offset skips
    // the space and the '='; stoull stops at the next space.
    const std::string s = command("stats");
    const auto at = s.find(" " + key + "=");
    if (at == std::string::npos) throw std::runtime_error("no " + key + " in '" + s + "'");
    return std::stoull(s.substr(at + key.size() + 2));
  }

  unsigned short port = 0;

 private:
  // Returns one line, keeping any extra bytes for the next call. It returns "(no answer)" on a 5 s
  // deadline, end of file or read error.
  std::string line() {
    const auto end = Clock::now() + 5s;
    for (;;) {
      if (const auto nl = buffered_.find('\n'); nl != std::string::npos) {
        std::string l = buffered_.substr(0, nl);
        buffered_.erase(0, nl + 1);
        return l;
      }
      pollfd p{from_, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      char b[512];
      ssize_t n = 0;
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0 || (n = ::read(from_, b, sizeof b)) <= 0)
        return "(no answer)";
      buffered_.append(b, static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::string buffered_;
};

// A TCP server on a thread: echoes what it reads, or streams `stream`
// bytes to each connection from a small send buffer, counting what it has
// written and the resets it saw.
class Server {
 public:
  // Listens on a kernel-chosen loopback port. The stop pipe lets the destructor wake the poll
  // loop.
  explicit Server(std::size_t stream = 0) : stream_(stream) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto a = loopback(0);
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 16) != 0)
      throw std::runtime_error("listen");
    port = port_of(listener_);
    if (::pipe2(stop_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    thread_ = std::thread([this] { loop(); });
  }
  // The byte on the stop pipe makes loop() return, so join() cannot hang; connections are closed
  // only after the thread has stopped.
  ~Server() {
    const char c = 1;
    [[maybe_unused]] auto n = ::write(stop_[1], &c, 1);
    thread_.join();
    for (auto& [fd, c] : connections_) ::close(fd);
    ::close(listener_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }

  unsigned short port = 0;
  // Atomic because the test thread reads these while the server thread updates them.
  std::atomic<std::uint64_t> written{0};
  std::atomic<int> accepted{0}, resets{0};

 private:
  // `pending` holds echo bytes not yet sent back; `left` holds stream bytes still owed.
  struct Connection {
    std::string pending;
    std::size_t left = 0;
  };

  void loop() {
    std::vector<pollfd> polls;
    std::string pattern(65536, '\0');
    // Fills a fixed byte pattern for streaming; no test checks its content.
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>(i * 7 % 251);
    for (;;) {
      // The poll set is rebuilt each pass, asking for POLLOUT only when something is owed, so an
      // idle connection does not spin the loop.
      polls = {{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      for (auto& [fd, c] : connections_)
        polls.push_back({fd, static_cast<short>(POLLIN | (!c.pending.empty() || c.left > 0 ? POLLOUT : 0)), 0});
      if (::poll(polls.data(), polls.size(), 1000) < 0) continue;
      if (polls[0].revents) return;
      if (polls[1].revents) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
          // A 16 KiB send buffer makes writes stall soon, so `written` stays close to what the
          // proxy has actually taken. The rate test measures exactly that.
          const int small = 16 * 1024;
          if (stream_ > 0) ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
          connections_[fd].left = stream_;
          ++accepted;
        }
      }
      for (std::size_t i = 2; i < polls.size(); ++i) {
        const int fd = polls[i].fd;
        auto& c = connections_[fd];
        bool gone = false;
        if (polls[i].revents & (POLLIN | POLLHUP | POLLERR)) {
          char b[65536];
          const ssize_t n = ::recv(fd, b, sizeof b, 0);
          // In stream mode, incoming bytes are read and dropped.
          if (n > 0 && stream_ == 0) c.pending.append(b, static_cast<std::size_t>(n));
          if (n == 0) gone = true;
          if (n < 0 && errno != EAGAIN) {
            // Adds 1 only for ECONNRESET; other errors just end the connection.
            resets += errno == ECONNRESET;
            gone = true;
          }
        }
        // Sends until EAGAIN. Echo bytes go before stream bytes, and each stream send is at most
        // one pattern's length.
        while (!gone && (!c.pending.empty() || c.left > 0)) {
          const char* from = c.pending.empty() ? pattern.data() : c.pending.data();
          const std::size_t length = c.pending.empty() ? std::min(c.left, pattern.size()) : c.pending.size();
          const ssize_t n = ::send(fd, from, length, MSG_NOSIGNAL);
          if (n < 0) {
            if (errno != EAGAIN) {
              resets += errno == ECONNRESET || errno == EPIPE;
              gone = true;
            }
            break;
          }
          written += static_cast<std::uint64_t>(n);
          if (c.pending.empty()) {
            c.left -= static_cast<std::size_t>(n);
          } else {
            c.pending.erase(0, static_cast<std::size_t>(n));
          }
        }
        if (gone) {
          ::close(fd);
          connections_.erase(fd);
        }
      }
    }
  }

  std::size_t stream_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  std::map<int, Connection> connections_;
  std::thread thread_;
};

// connect() runs blocking, so the socket is connected on return. It then turns off Nagle so small
// messages leave at once, and becomes non-blocking for exchange().
int dial(unsigned short port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const auto a = loopback(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect");
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::fcntl(fd, F_SETFL, O_NONBLOCK);
  return fd;
}

struct Closer {
  int fd;
  ~Closer() { ::close(fd); }
};

// Sends `out` while reading: what came back within `timeout`, and the error
// that ended the reading, if one did.
struct Exchange {
  std::string got;
  int error = 0;
};
// Stops at `want` bytes, at the deadline, or at the first error. recv is capped at what is still
// wanted, so nothing past `want` is consumed.
Exchange exchange(int fd, const std::string& out, std::size_t want, std::chrono::milliseconds timeout) {
  Exchange r;
  std::size_t sent = 0;
  const auto end = Clock::now() + timeout;
  while (r.got.size() < want && Clock::now() < end) {
    pollfd p{fd, static_cast<short>(POLLIN | (sent < out.size() ? POLLOUT : 0)), 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    // At least 1 ms, since a zero or negative poll timeout would spin or wait forever.
    if (::poll(&p, 1, static_cast<int>(std::max<long long>(left, 1))) <= 0) continue;
    if (p.revents & POLLOUT) {
      const ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n > 0) sent += static_cast<std::size_t>(n);
      if (n < 0 && errno != EAGAIN) {
        r.error = errno;  // a reset is said once, to whichever call comes first
        break;
      }
    }
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      char b[65536];
      const ssize_t n = ::recv(fd, b, std::min(sizeof b, want - r.got.size()), 0);
      if (n > 0) {
        r.got.append(b, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EAGAIN) {
        r.error = n == 0 ? -1 : errno;  // -1: the stream ended
        break;
      }
    }
  }
  return r;
}

// The same seed always gives the same bytes.
std::string noise(std::size_t n, unsigned seed) {
  std::mt19937 g(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(g());
  return s;
}

// Each link setting gets a fresh proxy. 1 MiB must come back identical, and both byte counters
// must equal exactly what was sent.
TEST(FaultProxy, BytesPassUnchangedAndInOrderWhateverTheLinkDoes) {
  Server echo;
  for (const char* link : {"clear", "latency 20 15", "rate 40000000", "rate 40000000 20000000"}) {
    SCOPED_TRACE(link);
    Proxy proxy("tcp", echo.port);
    ASSERT_EQ(proxy.command(link).rfind("ok", 0), 0u);
    const std::string out = noise(1 << 20, 7);
    const int fd = dial(proxy.port);
    Closer closer{fd};
    const auto r = exchange(fd, out, out.size(), 10s);
    EXPECT_EQ(r.got.size(), out.size());
    EXPECT_TRUE(r.got == out) << "the echo differs from what was sent";
    EXPECT_EQ(proxy.stat("up_bytes"), out.size());
    EXPECT_EQ(proxy.stat("down_bytes"), out.size());
  }
}

// What a client sees once a fault is set: its next message echoed within
// [min_s, max_s], a reset, or silence on a connection that stays open.
TEST(FaultProxy, EachFaultIsWhatTheClientSees) {
  enum class Sees { echo, reset, silence };
  const struct {
    const char* command;
    Sees sees;
    double min_s, max_s;
  } cases[] = {
      {"clear", Sees::echo, 0, 2},
      {"latency 150", Sees::echo, 0.3, 3},  // both ways
      {"latency 100 50", Sees::echo, 0.1, 3},
      {"stall 1", Sees::echo, 0.95, 4},
      {"reset", Sees::reset, 0, 0},
      {"vanish", Sees::silence, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    Server echo;
    Proxy proxy("tcp", echo.port);
    const int fd = dial(proxy.port);
    Closer closer{fd};
    // Shows the connection works before the fault is set, so a later failure is the fault's.
    ASSERT_EQ(exchange(fd, "before", 6, 5s).got, "before");
    ASSERT_EQ(proxy.command(c.command).rfind("ok", 0), 0u);
    const auto t0 = Clock::now();
    if (c.sees == Sees::echo) {
      const auto r = exchange(fd, "after", 5, 10s);
      EXPECT_EQ(r.got, "after");
      EXPECT_GE(since(t0), c.min_s);
      EXPECT_LE(since(t0), c.max_s);
    } else if (c.sees == Sees::reset) {
      const auto r = exchange(fd, "after", 5, 5s);
      // The client sees the reset as ECONNRESET on its send or receive.
      EXPECT_EQ(r.error, ECONNRESET);
      const auto end = Clock::now() + 5s;
      while (echo.resets == 0 && Clock::now() < end) std::this_thread::sleep_for(10ms);
      EXPECT_EQ(echo.resets, 1) << "the server's side is reset too";
    } else {
      // Vanish means 1.5 s with no data and no error, yet a send still succeeds.
      const auto r = exchange(fd, "after", 5, 1500ms);
      EXPECT_EQ(r.got, "");
      EXPECT_EQ(r.error, 0) << "neither FIN nor RST";
      EXPECT_EQ(::send(fd, "more", 4, MSG_NOSIGNAL), 4) << "the connection is still open";
      EXPECT_EQ(echo.resets, 0);
      EXPECT_EQ(proxy.stat("vanished"), 1u);
    }
    // Whatever happened to that connection, a new one works.
    const int again = dial(proxy.port);
    Closer closer_again{again};
    EXPECT_EQ(exchange(again, "again", 5, 10s).got, "again");
  }
}

// The proxy accepts at once, but it dials the server only when the stall ends, about 1 s later.
TEST(FaultProxy, AConnectionMadeDuringAStallReachesTheServerOnlyAfterIt) {
  Server echo;
  Proxy proxy("tcp", echo.port);
  ASSERT_EQ(proxy.command("stall 1").rfind("ok", 0), 0u);
  const auto t0 = Clock::now();
  const int fd = dial(proxy.port);  // taken by the proxy at once
  Closer closer{fd};
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(echo.accepted, 0);
  EXPECT_EQ(exchange(fd, "held", 4, 5s).got, "held");
  EXPECT_GE(since(t0), 0.95);
  EXPECT_EQ(echo.accepted, 1);
}

TEST(FaultProxy, ResetAfterBytesCutsTheStreamThere) {
  Server echo;
  Proxy proxy("tcp", echo.port);
  const int fd = dial(proxy.port);
  Closer closer{fd};
  ASSERT_EQ(exchange(fd, "x", 1, 5s).got, "x");
  ASSERT_EQ(proxy.command("reset 3000"), "ok 1 connections reset after 3000 more bytes downstream");
  const auto r = exchange(fd, noise(10000, 3), 10000, 5s);
  EXPECT_EQ(r.error, ECONNRESET);
  EXPECT_LE(r.got.size(), 3000u);
  // The 1 echoed "x" plus the 3000 bytes allowed by the cut gives 3001.
  EXPECT_EQ(proxy.stat("down_bytes"), 3001u) << "cut after exactly 3000 bytes, mid-message";
  EXPECT_EQ(proxy.stat("resets"), 1u);
}

// The cap is a bottleneck, not a buffer: the server can write only a little
// more than has been delivered, and the whole takes as long as the cap says.
TEST(FaultProxy, TheRateCapHoldsAndPushesBackOnTheServer) {
  // 1 MiB at the 1 MB/s cap takes about 1 s, hence the bounds of 0.8 to 5 s.
  constexpr std::size_t size = 1 << 20;
  Server source(size);
  Proxy proxy("tcp", source.port);
  ASSERT_EQ(proxy.command("rate 8000000").rfind("ok", 0), 0u);  // 1 MB/s
  const auto t0 = Clock::now();
  const int fd = dial(proxy.port);
  Closer closer{fd};
  // After 400 ms, the server must be at most 256 KiB ahead of what the client has received.
  auto r = exchange(fd, "", size, 400ms);
  const std::uint64_t ahead = source.written - r.got.size();
  EXPECT_LE(ahead, 256u * 1024) << "what the server got rid of beyond what was delivered";
  const auto rest = exchange(fd, "", size - r.got.size(), 10s);
  EXPECT_EQ(r.got.size() + rest.got.size(), size);
  // Wide: it says the cap is there and not far off, not how fast this machine is.
  EXPECT_GE(since(t0), 0.8);
  EXPECT_LE(since(t0), 5.0);
}

// A UDP target that echoes every datagram and keeps the sequence numbers
// it was sent.
class UdpTarget {
 public:
  // Uses a kernel-chosen port and a 4 MiB receive buffer. A 50 ms poll lets the thread notice
  // stop_ soon.
  UdpTarget() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const auto a = loopback(0);
    ::bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    const int big = 4 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    port = port_of(fd_);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        std::uint32_t seq = 0;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n = ::recvfrom(fd_, &seq, sizeof seq, 0, reinterpret_cast<sockaddr*>(&from), &length);
        // Only exactly 4-byte datagrams are recorded and echoed.
        if (n != sizeof seq) continue;
        {
          std::lock_guard lock(mutex_);
          got_.push_back(seq);
        }
        ::sendto(fd_, &seq, sizeof seq, 0, reinterpret_cast<sockaddr*>(&from), length);
      }
    });
  }
  ~UdpTarget() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  // Returns a copy taken under the lock, safe to use while the thread keeps appending.
  std::vector<std::uint32_t> got() {
    std::lock_guard lock(mutex_);
    return got_;
  }
  unsigned short port = 0;

 private:
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::uint32_t> got_;
  std::thread thread_;
};

// Sends `count` numbered datagrams through the proxy, paced so that no
// socket buffer drops any, and counts the answers.
struct Sent {
  std::vector<std::uint32_t> delivered;
  std::size_t answers = 0;
};
Sent send_numbered(Proxy& proxy, UdpTarget& target, std::uint32_t count, std::chrono::microseconds every) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  Closer closer{fd};
  const int big = 4 << 20;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  const auto to = loopback(proxy.port);
  // Datagrams the target saw before this call are left out of `delivered`.
  const std::size_t before = target.got().size();
  Sent s;
  // Non-blocking recv until the queue is empty.
  const auto drain = [&] {
    std::uint32_t seq;
    while (::recv(fd, &seq, sizeof seq, 0) == sizeof seq) ++s.answers;
  };
  for (std::uint32_t i = 0; i < count; ++i) {
    ::sendto(fd, &i, sizeof i, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    std::this_thread::sleep_for(every);
    drain();
  }
  // Until nothing more arrives for a while.
  std::size_t seen = 0;
  // Ends after five 50 ms checks in a row (250 ms) in which neither count changed.
  for (int quiet = 0; quiet < 5; ++quiet) {
    std::this_thread::sleep_for(50ms);
    drain();
    const std::size_t now = target.got().size() + s.answers;
    if (now != seen) quiet = 0;
    seen = now;
  }
  const auto all = target.got();
  s.delivered.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  return s;
}

TEST(FaultProxy, DatagramsAreLostAndDuplicatedInTheShareAskedTheSameWayForTheSameSeed) {
  const struct {
    const char* command;
    double delivered;  // a share of what was sent
    double answered;
  } cases[] = {
      {"clear", 1.0, 1.0},
      {"loss 0.25", 0.75, 0.75 * 0.75},  // both ways
      {"dup 0.2", 1.2, 1.2 * 1.2},
  };
  constexpr std::uint32_t count = 1000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    std::vector<std::uint32_t> first;
    for (int run = 0; run < 2; ++run) {
      UdpTarget target;
      // Both runs use seed 11. The delivered numbers are sorted before comparing, so arrival order
      // does not matter, only which datagrams survived or doubled.
      Proxy proxy("udp", target.port, {"--seed", "11"});
      ASSERT_EQ(proxy.command(c.command).rfind("ok", 0), 0u);
      const Sent s = send_numbered(proxy, target, count, 1ms);
      EXPECT_NEAR(static_cast<double>(s.delivered.size()) / count, c.delivered, 0.05);
      EXPECT_NEAR(static_cast<double>(s.answers) / count, c.answered, 0.07);
      std::vector<std::uint32_t> seen(s.delivered);
      std::sort(seen.begin(), seen.end());
      if (run == 0) first = seen;
      else EXPECT_TRUE(seen == first) << "another seed's fates";
    }
  }
}

TEST(FaultProxy, ABurstDropsEveryDatagramUntilItEnds) {
  UdpTarget target;
  Proxy proxy("udp", target.port);
  ASSERT_EQ(proxy.command("burst 300").rfind("ok", 0), 0u);
  const auto t0 = Clock::now();  // the burst began before this and ends by 300 ms after it
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  Closer closer{fd};
  const auto to = loopback(proxy.port);
  std::map<std::uint32_t, double> sent_at;
  // Sends about 120 datagrams, 5 ms apart, over 0.6 s.
  for (std::uint32_t i = 0; since(t0) < 0.6; ++i) {
    sent_at[i] = since(t0);
    ::sendto(fd, &i, sizeof i, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    std::this_thread::sleep_for(5ms);
  }
  // Gives stragglers 200 ms to reach the target before it is read.
  std::this_thread::sleep_for(200ms);
  const auto got = target.got();
  const std::set<std::uint32_t> delivered(got.begin(), got.end());
  for (const auto& [seq, at] : sent_at) {
    // Early ones: dropped, unless the proxy took 200 ms to read one.
    if (at < 0.1) EXPECT_FALSE(delivered.count(seq)) << "sent " << at << " s into the burst";
    // The burst ends by 0.3 s, so the 0.35 s bound leaves a 50 ms margin.
    if (at > 0.35) EXPECT_TRUE(delivered.count(seq)) << "sent " << at << " s after the burst began";
  }
  // At 5 ms pacing, a 0.3 s burst drops far more than 10 datagrams.
  EXPECT_GT(proxy.stat("dropped"), 10u);
}

}  // namespace
