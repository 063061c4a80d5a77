// panel-host servers found on the network: serve publishes itself over
// DNS-SD (_panel-host._tcp) through avahi-daemon, and this browses for it
// through avahi's client library, on a thread of avahi's own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace panel_display {

struct FoundServer {
  std::string name;     // the service's name, as --server takes it
  std::string host;     // its host's mDNS name
  std::string address;  // a numeric address to connect to
  uint16_t port = 0;
  int windows = -1;     // from its record, where it says
};

class Discovery {
 public:
  // Browsing; nothing, and why, when no mDNS responder answers here.
  static std::unique_ptr<Discovery> start(std::string& why);
  ~Discovery();
  Discovery(const Discovery&) = delete;
  Discovery& operator=(const Discovery&) = delete;

  // Those resolved so far, one a name, by name.
  std::vector<FoundServer> servers();
  // The first answers are in: the network has been asked, and every
  // service it named has been resolved or given up.
  bool settled();

  struct State;

 private:
  Discovery() = default;
  std::unique_ptr<State> state_;
};

}  // namespace panel_display
