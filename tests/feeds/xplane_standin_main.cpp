// xplane-standin: the X-Plane stand-in the feed tests use, as a program, to
// try the bench without X-Plane:
//   xplane-standin [--port N]        (49000 by default, as X-Plane)
//   panel-host serve --feed xplane:N
// It prints each subscription and its end; Ctrl-C stops it.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

#include "xplane_standin.h"

namespace {
volatile std::sig_atomic_t stop = 0;
}

int main(int argc, char** argv) {
  unsigned long port = 49000;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    char* end = nullptr;
    if (a == "--port" && i + 1 < argc && (port = std::strtoul(argv[++i], &end, 10), *end == 0) && port <= 65535) continue;
    std::cerr << "usage: xplane-standin [--port N]   (answers X-Plane's RREF requests on 127.0.0.1:N, 49000 by default)\n";
    return 2;
  }
  std::signal(SIGINT, [](int) { stop = 1; });
  std::signal(SIGTERM, [](int) { stop = 1; });
  std::mutex out;
  const auto say = [&out](const std::string& line) {
    std::lock_guard lock(out);
    std::cout << "xplane-standin: " << line << std::endl;
  };
  try {
    xplane::StandIn standin(static_cast<unsigned short>(port), say);
    say("answering RREF requests on udp:127.0.0.1:" + std::to_string(standin.port()) +
        " with a scripted flight; Ctrl-C stops");
    while (stop == 0) ::usleep(50000);
  } catch (const std::exception& e) {
    std::cerr << "xplane-standin: " << e.what() << "\n";
    return 2;
  }
  say("stopped");
  return 0;
}
