#include "udp.h"

#include <boost/asio.hpp>
#include <charconv>

#include "xml.h"

namespace panel_host {

namespace asio = boost::asio;
using udp = asio::ip::udp;

udp::endpoint parse_feed_address(const std::string& address) {
  const auto bad = [&address](const std::string& why) {
    return FeedError("--feed " + address + ": " + why + " (expected udp:[ADDR:]PORT, e.g. udp:5500 or udp:127.0.0.1:5500)");
  };
  if (!address.starts_with("udp:")) throw bad("only udp feeds are read");
  std::string rest = address.substr(4);
  std::string host = "127.0.0.1";
  std::string port = rest;
  if (rest.starts_with("[")) {
    const auto close = rest.find("]:");
    if (close == std::string::npos) throw bad("an IPv6 address in brackets needs a port after it");
    host = rest.substr(1, close - 1);
    port = rest.substr(close + 2);
  } else if (const auto colon = rest.rfind(':'); colon != std::string::npos) {
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
  }
  if (host == "localhost") host = "127.0.0.1";
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value > 65535)
    throw bad("'" + port + "' is not a port number");
  boost::system::error_code aec;
  const auto ip = asio::ip::make_address(host, aec);
  if (aec) throw bad("'" + host + "' is not an IP address");
  return {ip, static_cast<unsigned short>(value)};
}

std::string endpoint_text(const udp::endpoint& e) {
  const std::string a = e.address().to_string();
  return (e.address().is_v6() ? "[" + a + "]" : a) + ":" + std::to_string(e.port());
}

FeedSocket::FeedSocket(asio::io_context& io, const udp::endpoint& where, Handler on_datagram, ErrorHandler on_error)
    : socket_(io), on_datagram_(std::move(on_datagram)), on_error_(std::move(on_error)) {
  boost::system::error_code ec;
  socket_.open(where.protocol(), ec);
  if (!ec) socket_.bind(where, ec);
  if (ec) throw FeedError("cannot listen for the feed on udp:" + endpoint_text(where) + ": " + ec.message());
}

void FeedSocket::receive() {
  socket_.async_receive_from(asio::buffer(buffer_), from_, [this](const boost::system::error_code& ec, std::size_t n) {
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

void FeedSocket::close() {
  closed_ = true;
  boost::system::error_code ec;
  socket_.close(ec);
}

}  // namespace panel_host
