// One HTTP connection: the page's files and the panel picture; an upgrade
// to /ws becomes a page's WebSocket. A request's header must come whole
// within a bound, and only the names access.h allows are answered.
#pragma once

#include <utility>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <array>
#include <memory>
#include <optional>

namespace panel_host {

class Hub;
class Routes;
struct Access;

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(boost::asio::ip::tcp::socket socket, const Access& access, const Routes& routes, Hub& hub);
  void start();
  // Ends the connection now (a newer one needs its place, or serve stops).
  void close();
  // The client's computer (client_of its address): unfinished connections give way by it.
  const boost::asio::ip::address& address() const { return address_; }

 private:
  using Request = boost::beast::http::request<boost::beast::http::string_body>;
  void read();
  void answer(Request request);
  void refuse(unsigned version, boost::beast::http::status status, const std::string& why);
  void refuse(const Request& request, boost::beast::http::status status, const std::string& why) {
    refuse(request.version(), status, why);
  }
  void upgrade(Request request);
  void linger();
  void drain(std::shared_ptr<std::array<char, 4096>> sink);

  boost::beast::tcp_stream stream_;
  const Access& access_;
  const Routes& routes_;
  Hub& hub_;
  boost::asio::ip::address address_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  bool upgraded_ = false;
};

}  // namespace panel_host
