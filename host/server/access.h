// Who may reach the bench, and who may drive it. On loopback only this
// machine's own names are answered (localhost, and loopback addresses
// by number), so that a page from another site
// whose name resolves here (DNS rebinding) is refused, and every local
// page may drive. Listening beyond loopback (or given a token), anyone
// may watch, and only a page that carries the token may change anything.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "display_wire.h"

namespace panel_host {

// Where the bench page opens its socket (a display's: display_wire.h).
inline constexpr std::string_view socket_path = "/ws";

struct Access {
  unsigned short port = 0;
  bool loopback = true;
  std::string token;  // empty: every page that reaches it may drive (loopback without --token)

  // The Host header of a request, as sent.
  bool host_allowed(std::string_view host) const;
  // The Origin header of a WebSocket upgrade (empty: not a browser's).
  bool origin_allowed(std::string_view origin, std::string_view host) const;
  // Whether a socket opened at `target` ("/ws?token=...") may drive.
  bool may_drive(std::string_view target) const;
  // One line saying why a Host was refused.
  std::string host_refusal() const;
};

// 127.0.0.0/8, ::1, and either reaching an IPv6 socket as ::ffff:127.x.
bool is_loopback_address(const boost::asio::ip::address& a);

// The computer an address stands for, as shares are counted: an IPv4
// address as itself (however it reached the socket), an IPv6 one by its
// /64, since one machine may take any number of addresses there.
boost::asio::ip::address client_of(const boost::asio::ip::address& a);

// A token of 128 random bits, as 32 hexadecimal digits.
std::string make_token();

// The path of a request target, without its query.
std::string_view target_path(std::string_view target);
// The value of `key` in a target's query, as written (no decoding: tokens
// are plain letters and digits).
std::optional<std::string_view> query_value(std::string_view target, std::string_view key);

}  // namespace panel_host
