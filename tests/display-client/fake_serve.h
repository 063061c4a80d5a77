// A stand-in for serve's display socket on loopback: each connection is
// handed to a script on the server's own thread, one at a time, then read
// until the client closes it. It counts the connections it was given.
#pragma once

#include <utility>  // Boost 1.74's coroutine header uses std::exchange without including it

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <functional>
#include <string>
#include <sys/socket.h>

#include <thread>

namespace display_test {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;

class Peer {
 public:
  explicit Peer(tcp::socket socket) : ws_(std::move(socket)) {}
  void accept() { ws_.accept(); }
  // The next text message the client sent.
  std::string read() {
    boost::beast::flat_buffer b;
    ws_.read(b);
    return boost::beast::buffers_to_string(b.data());
  }
  void text(const std::string& s) {
    ws_.text(true);
    ws_.write(asio::buffer(s));
  }
  void binary(const std::string& s) {
    ws_.binary(true);
    ws_.write(asio::buffer(s));
  }
  websocket::stream<tcp::socket>& ws() { return ws_; }

 private:
  websocket::stream<tcp::socket> ws_;
};

class FakeServe {
 public:
  using Script = std::function<void(Peer&, int connection)>;
  explicit FakeServe(Script script) : script_(std::move(script)), acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeServe() {
    done_ = true;
    // A blocking accept wakes only when its socket is shut down, not closed.
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    ::shutdown(current_.load(), SHUT_RDWR);
    thread_.join();
    boost::system::error_code ec;
    acceptor_.close(ec);
  }
  unsigned short port() const { return acceptor_.local_endpoint().port(); }
  int connections() const { return connections_; }

 private:
  void serve() {
    while (!done_) {
      tcp::socket s(io_);
      boost::system::error_code ec;
      acceptor_.accept(s, ec);
      if (ec) return;
      current_ = s.native_handle();
      const int n = ++connections_;
      try {
        Peer peer(std::move(s));
        peer.accept();
        script_(peer, n);
        // Whatever the client sends, until it goes.
        for (;;) peer.read();
      } catch (const std::exception&) {
      }
      current_ = -1;
    }
  }

  Script script_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::atomic<bool> done_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> current_{-1};
  std::thread thread_;
};

}  // namespace display_test
