#include "http_session.h"

#include <array>
#include <boost/beast/websocket.hpp>

#include "access.h"
#include "bounds.h"
#include "control.h"
#include "hub.h"
#include "routes.h"
#include "display_session.h"
#include "page_session.h"

namespace panel_host {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {

constexpr std::size_t header_limit = 16384;

std::string_view view(boost::beast::string_view s) { return {s.data(), s.size()}; }

template <class Body>
void secure(http::response<Body>& res, bool keep_alive) {
  res.set(http::field::server, "panel-host");
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  // No other site may frame the bench and trick a click out of its user.
  res.set("Content-Security-Policy", "frame-ancestors 'none'");
  res.set("X-Frame-Options", "DENY");
  // The page's address may carry the token: no link may hand it on.
  res.set("Referrer-Policy", "no-referrer");
  res.keep_alive(keep_alive);
}

}  // namespace

HttpSession::HttpSession(boost::asio::ip::tcp::socket socket, const Access& access, const Routes& routes, Hub& hub)
    : stream_(std::move(socket)), access_(access), routes_(routes), hub_(hub) {
  beast::error_code ec;
  const auto peer = stream_.socket().remote_endpoint(ec);
  if (!ec) address_ = client_of(peer.address());
}

void HttpSession::start() { read(); }

void HttpSession::close() {
  if (upgraded_) return;
  beast::error_code ec;
  stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
  stream_.close();
}

void HttpSession::read() {
  parser_.emplace();
  parser_->body_limit(page_message_limit);
  parser_->header_limit(header_limit);
  stream_.expires_after(request_time_limit);
  http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    // Past a bound the client is told which; anything else is no request.
    if (ec == http::error::header_limit)
      return self->refuse(11, http::status::request_header_fields_too_large,
                          "a request's header may be at most " + std::to_string(header_limit / 1024) + " KiB");
    if (ec == http::error::body_limit)
      return self->refuse(11, http::status::payload_too_large, "a request's body may be at most 64 KiB");
    if (ec) return self->close();
    self->answer(self->parser_->release());
  });
}

void HttpSession::refuse(unsigned version, http::status status, const std::string& why) {
  auto res = std::make_shared<http::response<http::string_body>>(status, version);
  secure(*res, false);
  res->set(http::field::content_type, "text/plain; charset=utf-8");
  res->body() = why + "\n";
  res->prepare_payload();
  stream_.expires_after(request_time_limit);
  http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
    if (ec) return self->close();
    self->linger();
  });
}

// What the client is still sending is read and dropped for a moment
// before closing: closing on unread bytes would reset the connection and
// could lose the answer on its way.
void HttpSession::linger() {
  beast::error_code ec;
  stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ec);
  stream_.expires_after(std::chrono::seconds(1));
  drain(std::make_shared<std::array<char, 4096>>());
}

void HttpSession::drain(std::shared_ptr<std::array<char, 4096>> sink) {
  stream_.async_read_some(boost::asio::buffer(*sink), [self = shared_from_this(), sink](beast::error_code e, std::size_t) {
    if (e) return self->close();
    self->drain(sink);
  });
}

void HttpSession::answer(Request req) {
  const Access& access = access_;
  // Two names at once: whichever a proxy or cache took, it is not ours to guess.
  if (req.count(http::field::host) > 1) return refuse(req, http::status::bad_request, "one Host header, not several");
  if (!access.host_allowed(view(req[http::field::host]))) return refuse(req, http::status::forbidden, access.host_refusal());
  if (websocket::is_upgrade(req)) return upgrade(std::move(req));
  if (req.method() != http::verb::get) return refuse(req, http::status::method_not_allowed, "only GET");
  const bool keep = req.keep_alive();
  const Routes::Response r = routes_.respond(view(req.target()));
  auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(r.status), req.version());
  secure(*res, keep);
  res->set(http::field::content_type, r.type);
  res->body() = r.body;
  res->prepare_payload();
  stream_.expires_after(page_stall_limit);
  http::async_write(stream_, *res, [self = shared_from_this(), keep, res](beast::error_code ec, std::size_t) {
    if (ec || !keep) return self->close();
    self->read();
  });
}

void HttpSession::upgrade(Request req) {
  const Access& access = access_;
  const std::string_view path = target_path(view(req.target()));
  // A display's socket needs no token: it only ever watches.
  const bool display = path == display_socket_path;
  if (path != socket_path && !display) return refuse(req, http::status::not_found, "not found");
  // A page from anywhere else the user has open would otherwise reach the
  // bench from their browser.
  if (!access.origin_allowed(view(req[http::field::origin]), view(req[http::field::host])))
    return refuse(req, http::status::forbidden, "only the bench's own page may open its socket");
  const bool drive = access.may_drive(view(req.target()));
  const bool holds_token = drive && !display && !access.token.empty();
  if (!hub_.make_room(display, holds_token, address_))
    return refuse(req, http::status::service_unavailable,
                  display ? "too many displays are open (at most " + std::to_string(display_limit) + ", " +
                                std::to_string(displays_per_address) + " from one address): close one and try again"
                          : "too many pages are open (at most " + std::to_string(page_limit) +
                                "): close one and try again");
  upgraded_ = true;
  stream_.expires_never();
  std::shared_ptr<WsSession> ws;
  if (display) ws = std::make_shared<DisplaySession>(stream_.release_socket(), hub_);
  else ws = std::make_shared<PageSession>(stream_.release_socket(), hub_, drive, holds_token);
  hub_.admit(ws);
  ws->start(std::move(req));
}

}  // namespace panel_host
