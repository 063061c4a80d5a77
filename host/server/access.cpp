#include "access.h"

#include <algorithm>
#include <array>
#include <boost/asio/ip/address.hpp>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

#include "text.h"

namespace panel_host {

namespace {

// Compares in time that does not depend on where they differ.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char d = 0;
  for (std::size_t i = 0; i < a.size(); ++i) d |= static_cast<unsigned char>(a[i] ^ b[i]);
  return d == 0;
}

// A name only this machine can mean: localhost, or a loopback address
// written as one (127.0.0.0/8, ::1). A name that merely resolves here is not.
bool local_name(std::string_view name) {
  if (same_ignoring_case(name, "localhost")) return true;
  const bool bracketed = name.size() > 2 && name.front() == '[' && name.back() == ']';
  if (bracketed) name = name.substr(1, name.size() - 2);
  boost::system::error_code ec;
  const auto a = boost::asio::ip::make_address(std::string(name), ec);
  // IPv6 goes in brackets in a Host; an IPv4 address never does.
  if (ec || a.is_v6() != bracketed) return false;
  return is_loopback_address(a);
}

bool local_host(std::string_view host, unsigned short port) {
  const std::string suffix = ":" + std::to_string(port);
  if (host.size() > suffix.size() && host.ends_with(suffix) && local_name(host.substr(0, host.size() - suffix.size())))
    return true;
  // A browser leaves out the port it means by default.
  return port == 80 && local_name(host);
}

}  // namespace

bool Access::host_allowed(std::string_view host) const {
  if (host.empty() || host.size() > 255) return false;
  return loopback ? local_host(host, port) : true;
}

bool Access::origin_allowed(std::string_view origin, std::string_view host) const {
  if (origin.empty()) return true;  // a script or a test, not a page in a browser
  constexpr std::string_view scheme = "http://";
  if (origin.size() <= scheme.size() || !same_ignoring_case(origin.substr(0, scheme.size()), scheme)) return false;
  const std::string_view origin_host = origin.substr(scheme.size());
  if (local_host(origin_host, port)) return true;
  // Beyond loopback the page comes from whatever name reached us; the
  // token, not the name, decides who drives.
  return !loopback && host_allowed(host) && same_ignoring_case(origin_host, host);
}

bool Access::may_drive(std::string_view target) const {
  if (token.empty()) return true;
  const auto given = query_value(target, "token");
  return given && same_secret(*given, token);
}

std::string Access::host_refusal() const {
  return "this bench answers only to 127.0.0.1, localhost and [::1] (or another loopback address by number) on port " +
         std::to_string(port);
}

bool is_loopback_address(const boost::asio::ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped())
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6()).is_loopback();
  return a.is_loopback();
}

boost::asio::ip::address client_of(const boost::asio::ip::address& a) {
  if (!a.is_v6()) return a;
  const auto v6 = a.to_v6();
  if (v6.is_v4_mapped()) return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6);
  auto bytes = v6.to_bytes();
  std::fill(bytes.begin() + 8, bytes.end(), 0);
  return boost::asio::ip::address_v6(bytes);
}

std::string make_token() {
  std::array<unsigned char, 16> bytes{};
  std::ifstream random("/dev/urandom", std::ios::binary);
  if (!random.read(reinterpret_cast<char*>(bytes.data()), bytes.size())) {
    std::random_device device;
    for (auto& b : bytes) b = static_cast<unsigned char>(device());
  }
  std::string out;
  char hex[3];
  for (unsigned char b : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    out += hex;
  }
  return out;
}

std::string_view target_path(std::string_view target) { return target.substr(0, target.find('?')); }

std::optional<std::string_view> query_value(std::string_view target, std::string_view key) {
  const auto q = target.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view rest = target.substr(q + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const auto eq = pair.find('=');
    if (pair.substr(0, eq) == key) return eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  return std::nullopt;
}

}  // namespace panel_host
