/*
 * Decides which HTTP requests the bench answers and which may drive it. The Host header is checked
 * against the loopback names, or a bound address, with the port. The Origin header is checked
 * against the same names, or against the Host itself when not on loopback. A query token is
 * compared with the bench's own token. make_token produces that token, and target_path and
 * query_value split a request target.
 */
#include "access.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

namespace panel_host {

namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only ASCII letters are folded, with no locale involved.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Compares in time that does not depend on where they differ.
bool same_secret(std::string_view a, std::string_view b) {
  // The length check returns at once, so only the contents are compared in fixed time.
  if (a.size() != b.size()) return false;
  unsigned char d = 0;
  // Every differing byte leaves bits set in d, and the loop always runs to the end.
  for (std::size_t i = 0; i < a.size(); ++i) d |= static_cast<unsigned char>(a[i] ^ b[i]);
  return d == 0;
}

constexpr std::array<std::string_view, 3> local_names = {"127.0.0.1", "localhost", "[::1]"};

bool local_host(std::string_view host, unsigned short port, std::string_view bound) {
  for (std::string_view name : local_names) {
    // A Host must carry the bench's port. With port 8080, "localhost:8080" is accepted and
    // "localhost" is not.
    if (same_ignoring_case(host, std::string(name) + ":" + std::to_string(port))) return true;
    // A browser leaves out the port it means by default.
    if (port == 80 && same_ignoring_case(host, name)) return true;
  }
  // The bound address, if there is one, is accepted under the same rules as the loopback names.
  return !bound.empty() && (same_ignoring_case(host, std::string(bound) + ":" + std::to_string(port)) ||
                            (port == 80 && same_ignoring_case(host, bound)));
}

}  // namespace

bool Access::host_allowed(std::string_view host) const {
  // An empty Host, or one longer than 255 characters, is refused in every mode.
  if (host.empty() || host.size() > 255) return false;
  // Off loopback, any Host header is accepted.
  return loopback ? local_host(host, port, bound) : true;
}

bool Access::origin_allowed(std::string_view origin, std::string_view host) const {
  if (origin.empty()) return true;  // a script or a test, not a page in a browser
  constexpr std::string_view scheme = "http://";
  if (origin.size() <= scheme.size() || !same_ignoring_case(origin.substr(0, scheme.size()), scheme)) return false;
  const std::string_view origin_host = origin.substr(scheme.size());
  if (local_host(origin_host, port, bound)) return true;
  // Beyond loopback the page comes from whatever name reached us; the
  // token, not the name, decides who drives.
  return !loopback && host_allowed(host) && same_ignoring_case(origin_host, host);
}

bool Access::may_drive(std::string_view target) const {
  // With no token set, every request may drive.
  if (token.empty()) return true;
  const auto given = query_value(target, "token");
  // A missing token, or "token" with no '=', gives no match against a non-empty token.
  return given && same_secret(*given, token);
}

std::string Access::host_refusal() const {
  // The message lists the bound address only when it is not already one of the loopback names
  // shown.
  const bool other = !bound.empty() && bound != "127.0.0.1" && bound != "[::1]";
  return "this bench answers only to 127.0.0.1, localhost" + std::string(other ? ", [::1] and " + bound : " and [::1]") +
         " on port " + std::to_string(port);
}

std::string make_token() {
  // 16 random bytes, written as 32 lowercase hex characters.
  std::array<unsigned char, 16> bytes{};
  std::ifstream random("/dev/urandom", std::ios::binary);
  // If /dev/urandom cannot be read, std::random_device fills the bytes instead.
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
    // The first pair whose key matches wins, and there is no percent-decoding. "?a=1&token" gives
    // an empty value.
    if (pair.substr(0, eq) == key) return eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  return std::nullopt;
}

}  // namespace panel_host
