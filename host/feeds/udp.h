// The feed's UDP socket on the bench's io_context: bound to the one address
// and port the user named (or, for X-Plane, a port of its own, which
// X-Plane answers), every datagram handed on whole.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "feed.h"

namespace panel_host {

// "udp:[ADDR:]PORT": ADDR an IP address (IPv6 in brackets) or localhost,
// 127.0.0.1 when left out. Throws FeedError with what is wrong.
boost::asio::ip::udp::endpoint parse_feed_address(const std::string& address);
// "[ADDR:]PORT" alone, as above; `bad` makes the error from what is wrong.
boost::asio::ip::udp::endpoint host_and_port(const std::string& text,
                                             const std::function<FeedError(const std::string& why)>& bad);

// --feed-from ADDR: the one sender's IP address (IPv6 with or without
// brackets) or localhost, no port. Throws FeedError with what is wrong.
boost::asio::ip::address parse_feed_sender(const std::string& address);

// Whom a feed listening on `where` takes data sets from: the --feed-from
// address when given; else on loopback any local sender, and beyond it the
// first sender until the feed is lost. Throws FeedError for a bad address.
Feed::SenderRule sender_rule(const boost::asio::ip::udp::endpoint& where, const std::optional<std::string>& feed_from);

// "ADDR:PORT", IPv6 in brackets; an IPv4 sender reaching an IPv6 socket
// shows as IPv4, as the sender rule matches it.
std::string endpoint_text(const boost::asio::ip::udp::endpoint& e);

class FeedSocket {
 public:
  using Handler = std::function<void(std::string_view datagram, const boost::asio::ip::udp::endpoint& from)>;
  using ErrorHandler = std::function<void(const std::string& why)>;

  // Throws FeedError when the address cannot be bound.
  FeedSocket(boost::asio::io_context& io, const boost::asio::ip::udp::endpoint& where, Handler on_datagram,
             ErrorHandler on_error);
  boost::asio::ip::udp::endpoint local() const { return socket_.local_endpoint(); }
  void start() { receive(); }
  // One datagram, at once; a failure goes to the error handler.
  void send(std::string_view datagram, const boost::asio::ip::udp::endpoint& to);
  void close();

 private:
  void receive();

  boost::asio::ip::udp::socket socket_;
  Handler on_datagram_;
  ErrorHandler on_error_;
  // Larger than any UDP payload: nothing arrives cut short.
  std::vector<char> buffer_ = std::vector<char>(65536);
  boost::asio::ip::udp::endpoint from_;
  bool closed_ = false;
};

}  // namespace panel_host
