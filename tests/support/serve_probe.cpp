// serve-probe PORT [WAIT_SECONDS]: asks a running `panel-host serve` on
// 127.0.0.1:PORT what a browser and a display ask first: the bench's page
// (GET /), and a display's socket showing window 0 at 320 x 200, which must
// be answered with the view and then a frame of the whole canvas. For a
// serve no test program here can start itself: one built for another
// processor, run under an emulator (scripts/arm64-test). Prints one line a
// check; exits 0 when every check held, 1 otherwise.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "websocket_client.h"

namespace {

using Clock = std::chrono::steady_clock;

// The whole answer to GET /, or empty when it could not be had.
std::string get_page(unsigned short port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval tv{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  std::string got;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    const std::string request =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      char buf[8192];
      for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return got;
}

uint32_t word(const std::string& b, std::size_t at) {
  uint32_t w = 0;
  std::memcpy(&w, b.data() + at, 4);
  return w;  // little-endian, as this machine is
}

bool check(bool held, const char* what) {
  std::printf("%s: %s\n", held ? "ok" : "FAILED", what);
  return held;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: serve-probe PORT [WAIT_SECONDS]\n");
    return 2;
  }
  const auto port = static_cast<unsigned short>(std::atoi(argv[1]));
  const auto wait = std::chrono::seconds(argc > 2 ? std::atoi(argv[2]) : 60);
  bool all = true;

  const std::string page = get_page(port);
  all &= check(page.rfind("HTTP/1.1 200", 0) == 0 && page.find("<html") != std::string::npos,
               "GET / answers 200 with the bench's page");

  try {
    test_support::WebSocketClient display(port, "/ws/display");
    display.send_text(R"({"type":"view","window":0,"width":320,"height":200})");
    bool viewed = false, framed = false;
    const auto until = Clock::now() + wait;
    while (!framed && Clock::now() < until) {
      const auto m = display.read(std::chrono::seconds(1));
      if (!m) continue;
      if (!m->binary) {
        const auto j = nlohmann::json::parse(m->data, nullptr, false);
        if (j.is_object() && j.value("type", "") == "display" && j.value("width", 0) == 320 &&
            j.value("height", 0) == 200)
          viewed = true;
      } else if (m->data.size() >= 20 && m->data[0] == 3) {
        // A display's frame: the canvas's size, and at least one part.
        framed = word(m->data, 4) == 320 && word(m->data, 8) == 200 && word(m->data, 16) > 0;
      }
    }
    all &= check(viewed, "/ws/display answers the view of window 0 at 320 x 200");
    all &= check(framed, "/ws/display sends a frame of the 320 x 200 canvas");
  } catch (const std::exception& e) {
    all &= check(false, (std::string("/ws/display: ") + e.what()).c_str());
  }
  return all ? 0 : 1;
}
