/*
 * Turns command-line feed and sender texts into endpoints and addresses, and wraps a UDP socket
 * whose receive loop re-arms itself after each datagram or error until close() sets closed_. Parse
 * failures are thrown as the FeedError built by each caller's bad() lambda, so the message names
 * the option that was wrong and shows the expected form.
 */
#include "udp.h"

#include <boost/asio.hpp>
#include <charconv>

#include "xml.h"

namespace panel_host {

namespace asio = boost::asio;
using udp = asio::ip::udp;

udp::endpoint host_and_port(const std::string& text, const std::function<FeedError(const std::string& why)>& bad) {
  std::string host = "127.0.0.1";
  std::string port = text;
  if (text.starts_with("[")) {
    const auto close = text.find("]:");
    if (close == std::string::npos) throw bad("an IPv6 address in brackets needs a port after it");
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else if (const auto colon = text.rfind(':'); colon != std::string::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  if (host == "localhost") host = "127.0.0.1";
  unsigned value = 0;
  // from_chars takes no sign, space or trailing text, so '55x' fails the end check and '70000'
  // fails the range check.
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value > 65535)
    throw bad("'" + port + "' is not a port number");
  boost::system::error_code aec;
  const auto ip = asio::ip::make_address(host, aec);
  if (aec) throw bad("'" + host + "' is not an IP address");
  return {ip, static_cast<unsigned short>(value)};
}

udp::endpoint parse_feed_address(const std::string& address) {
  const auto bad = [&address](const std::string& why) {
    return FeedError("--feed " + address + ": " + why +
                     " (expected udp:[ADDR:]PORT, e.g. udp:5500 or udp:127.0.0.1:5500, or for X-Plane "
                     "xplane:[HOST:]PORT)");
  };
  if (!address.starts_with("udp:")) throw bad("only udp feeds are read, and X-Plane's");
  return host_and_port(address.substr(4), bad);
}

namespace {

// ::ffff:10.0.0.7 is 10.0.0.7 reaching a dual-stack socket.
asio::ip::address unmapped(const asio::ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
  return a;
}

}  // namespace

asio::ip::address parse_feed_sender(const std::string& address) {
  const auto bad = [&address](const std::string& why) {
    return FeedError("--feed-from " + address + ": " + why + " (expected the sender's IP address, e.g. 10.0.0.7 or fd00::7)");
  };
  std::string host = address;
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  if (host == "localhost") host = "127.0.0.1";
  boost::system::error_code ec;
  const auto ip = asio::ip::make_address(host, ec);
  if (!ec) {
    if (ip.is_unspecified() || ip.is_multicast()) throw bad("no datagram comes from " + ip.to_string());
    return unmapped(ip);
  }
  // A port is the likely slip: FlightGear sends from whatever port it gets.
  const auto colon = address.rfind(':');
  const std::string before = colon == std::string::npos ? "" : address.substr(0, colon);
  boost::system::error_code v4;
  if (!before.empty()) asio::ip::make_address_v4(before, v4);
  if ((address.starts_with('[') && before.ends_with(']')) || before == "localhost" || (!before.empty() && !v4))
    throw bad("give the address alone: the sender may use any port");
  throw bad("'" + address + "' is not an IP address");
}

Feed::SenderRule sender_rule(const udp::endpoint& where, const std::optional<std::string>& feed_from) {
  Feed::SenderRule rule;
  // An explicit sender sets only to its unmapped address text; otherwise hold is set only when the
  // listening address is not loopback.
  if (feed_from) rule.only = parse_feed_sender(*feed_from).to_string();
  else rule.hold = !unmapped(where.address()).is_loopback();
  return rule;
}

std::string endpoint_text(const udp::endpoint& e) {
  const auto address = unmapped(e.address());
  const std::string a = address.to_string();
  // IPv6 is bracketed so the port stays apart, as in [fd00::7]:5500.
  return (address.is_v6() ? "[" + a + "]" : a) + ":" + std::to_string(e.port());
}

FeedSocket::FeedSocket(asio::io_context& io, const udp::endpoint& where, Handler on_datagram, ErrorHandler on_error)
    : socket_(io), on_datagram_(std::move(on_datagram)), on_error_(std::move(on_error)) {
  boost::system::error_code ec;
  socket_.open(where.protocol(), ec);
  if (!ec) socket_.bind(where, ec);
  if (ec) throw FeedError("cannot listen for the feed on udp:" + endpoint_text(where) + ": " + ec.message());
}

void FeedSocket::receive() {
  // The view handed on points into buffer_, which the next receive reuses, so a handler that keeps
  // the bytes must copy them.
  socket_.async_receive_from(asio::buffer(buffer_), from_, [this](const boost::system::error_code& ec, std::size_t n) {
    // An aborted wait or a closed socket ends the loop without re-arming.
    if (closed_ || ec == asio::error::operation_aborted) return;
    if (ec) {
      // ICMP errors and the like come and go; the socket stays open.
      on_error_(ec.message());
    } else {
      on_datagram_(std::string_view(buffer_.data(), n), from_);
    }
    receive();
  });
}

void FeedSocket::send(std::string_view datagram, const udp::endpoint& to) {
  if (closed_) return;
  boost::system::error_code ec;
  socket_.send_to(asio::buffer(datagram.data(), datagram.size()), to, 0, ec);
  // A simulator not yet listening refuses it; the next request may reach it.
  if (ec) on_error_("cannot send to " + endpoint_text(to) + ": " + ec.message());
}

void FeedSocket::close() {
  // closed_ is set before closing, so a receive completing afterwards neither reports nor re-arms,
  // and send() does nothing.
  closed_ = true;
  boost::system::error_code ec;
  socket_.close(ec);
}

}  // namespace panel_host
