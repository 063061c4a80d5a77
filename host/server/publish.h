// serve made known on the network: a DNS-SD service, _panel-host._tcp on
// its port, published through avahi-daemon (avahi's client library, on a
// thread of its own), so that a display computer needs no address
// (panel-display finds it). Its record says the display protocol's
// version and the panel's windows. What comes of it is told on `out` from
// the io_context's thread.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <cstddef>
#include <iosfwd>
#include <memory>

namespace panel_host {

class Publication {
 public:
  // Published while it lives; nothing when no mDNS responder answers here.
  // Listening on loopback it is published on the loopback interface alone:
  // only this machine could open it.
  static std::unique_ptr<Publication> start(boost::asio::io_context& io, unsigned short port, std::size_t windows,
                                            const boost::asio::ip::address& bound, std::ostream& out);
  ~Publication();
  Publication(const Publication&) = delete;
  Publication& operator=(const Publication&) = delete;

  struct State;

 private:
  Publication() = default;
  std::unique_ptr<State> state_;
};

}  // namespace panel_host
