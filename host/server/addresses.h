// Where the bench can be reached from: what serve prints and what the
// displays' list shows. Only addresses it really listens at: loopback
// alone when bound there, the one address when bound to one, and for a
// wildcard (0.0.0.0, ::) this machine's mDNS name and each of its
// addresses. A display computer is told these, so none may be a guess.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <string>
#include <vector>

namespace panel_host {

// What this machine says of itself.
struct Machine {
  std::string name;   // its host name's first label ("cockpit")
  bool mdns = false;  // an mDNS responder (avahi-daemon) publishes NAME.local
  std::vector<boost::asio::ip::address> addresses;  // of its interfaces that are up, loopback excluded
};

Machine this_machine();

// Origins, "http://HOST:PORT", without a path.
struct Reach {
  std::string here;                 // from this machine: the bench's printed address
  std::vector<std::string> others;  // from other machines: NAME.local first, then each address
  // The one a QR code carries: a number (any phone opens it) where there is one.
  std::string shown() const;
};

// `dual_stack`: a socket bound to :: takes IPv4 too.
Reach reach(const boost::asio::ip::address& bound, unsigned short port, const Machine& machine, bool dual_stack);

// An address as a URL's host: IPv6 in brackets.
std::string url_host(const boost::asio::ip::address& a);

}  // namespace panel_host
