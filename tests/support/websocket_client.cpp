/*
 * Implements the test WebSocket client on Beast with a private io_context. Connecting and the
 * handshake are synchronous, while each read runs that context for at most the given wait. A read
 * left unfinished stays pending, and the reading and done flags carry its outcome to a later call.
 */
#include "websocket_client.h"

#include <utility>  // Boost 1.74's coroutine header uses std::exchange without including it

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <stdexcept>

namespace test_support {

struct WebSocketClient::Socket {
  boost::asio::io_context io;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws{io};
  boost::beast::flat_buffer buffer;
  boost::beast::error_code ec;
  // reading stops a second async_read from starting while one is pending; done says its handler
  // has run.
  bool reading = false, done = false;
};

WebSocketClient::WebSocketClient(unsigned short port, const std::string& target, const char* from, const char* to)
    : socket_(std::make_unique<Socket>()) {
  auto& tcp = socket_->ws.next_layer();
  if (from != nullptr) {
    tcp.open(boost::asio::ip::tcp::v4());
    // Port 0 lets the system pick the local port; the socket must be open before bind.
    tcp.bind({boost::asio::ip::make_address(from), 0});
  }
  tcp.connect({boost::asio::ip::make_address(to), port});
  socket_->ws.read_message_max(64 << 20);
  socket_->ws.handshake(std::string(to) + ":" + std::to_string(port), target);
}

WebSocketClient::~WebSocketClient() = default;

void WebSocketClient::send_text(const std::string& text) {
  socket_->ws.text(true);
  socket_->ws.write(boost::asio::buffer(text));
}

std::optional<WebSocketClient::Message> WebSocketClient::read(std::chrono::steady_clock::duration wait) {
  Socket& s = *socket_;
  if (!s.reading) {
    s.reading = true;
    s.ws.async_read(s.buffer, [&s](boost::beast::error_code ec, std::size_t) {
      s.reading = false;
      s.done = true;
      s.ec = ec;
    });
  }
  // The context stops whenever run_for returns, so it must be restarted before each run.
  s.io.restart();
  s.io.run_for(wait);
  if (!s.done) return std::nullopt;
  s.done = false;
  if (s.ec) throw std::runtime_error("the WebSocket failed: " + s.ec.message());
  Message m{s.ws.got_binary(), boost::beast::buffers_to_string(s.buffer.data())};
  // Emptying the buffer keeps this message's bytes out of the next one.
  s.buffer.consume(s.buffer.size());
  return m;
}

}  // namespace test_support
