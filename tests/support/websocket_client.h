// A page's side of the bench's WebSocket, for tests and benchmarks: one
// client compiled once, so that they see no Beast header.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace test_support {

class WebSocketClient {
 public:
  struct Message {
    bool binary = false;
    std::string data;
  };

  // Connects to `to`:`port` (from the loopback address `from`, where one
  // is given) and opens `target`; throws when it cannot.
  WebSocketClient(unsigned short port, const std::string& target, const char* from = nullptr,
                  const char* to = "127.0.0.1");
  ~WebSocketClient();
  WebSocketClient(const WebSocketClient&) = delete;
  WebSocketClient& operator=(const WebSocketClient&) = delete;

  void send_text(const std::string& text);
  // The next message, or nothing when none came within `wait` (the read
  // stays pending for the next call); throws when the socket fails.
  std::optional<Message> read(std::chrono::steady_clock::duration wait);

 private:
  struct Socket;
  std::unique_ptr<Socket> socket_;
};

}  // namespace test_support
