#include "addresses.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>

namespace panel_host {

namespace ip = boost::asio::ip;

namespace {

// A name only of what a DNS label may hold goes into a URL as it is.
bool plain_label(const std::string& s) {
  if (s.empty() || s.size() > 63 || s.front() == '-' || s.back() == '-') return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

}  // namespace

std::string url_host(const ip::address& a) { return a.is_v6() ? "[" + a.to_string() + "]" : a.to_string(); }

Machine this_machine() {
  Machine m;
  std::array<char, 256> name{};
  if (::gethostname(name.data(), name.size() - 1) == 0) {
    std::string n = name.data();
    n = n.substr(0, n.find('.'));
    if (plain_label(n)) m.name = n;
  }
  // avahi-daemon's socket is there while it runs and publishes the name.
  std::error_code ec;
  m.mdns = !m.name.empty() && std::filesystem::exists("/run/avahi-daemon/socket", ec);
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return m;
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || (i->ifa_flags & IFF_LOOPBACK) || !(i->ifa_flags & IFF_UP) ||
        !(i->ifa_flags & IFF_RUNNING))
      continue;
    ip::address a;
    if (i->ifa_addr->sa_family == AF_INET) {
      const auto* s = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
      a = ip::address_v4(ntohl(s->sin_addr.s_addr));
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      const auto* s = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
      ip::address_v6::bytes_type b;
      std::memcpy(b.data(), s->sin6_addr.s6_addr, b.size());
      a = ip::address_v6(b);
    } else {
      continue;
    }
    if (std::find(m.addresses.begin(), m.addresses.end(), a) == m.addresses.end()) m.addresses.push_back(a);
  }
  ::freeifaddrs(list);
  return m;
}

std::string Reach::shown() const {
  for (const std::string& o : others)
    if (o.find(".local:") == std::string::npos) return o;
  return others.empty() ? here : others.front();
}

Reach reach(const ip::address& bound, unsigned short port, const Machine& machine, bool dual_stack) {
  const std::string p = ":" + std::to_string(port);
  const auto origin = [&](const std::string& host) { return "http://" + host + p; };
  Reach r;
  if (!bound.is_unspecified()) {
    r.here = origin(url_host(bound));
    if (!bound.is_loopback()) r.others.push_back(r.here);
    return r;
  }
  r.here = origin(bound.is_v6() ? "[::1]" : "127.0.0.1");
  // IPv4 first: the address a person reads off and types.
  for (const bool v4 : {true, false}) {
    if (v4 && bound.is_v6() && !dual_stack) continue;
    if (!v4 && bound.is_v4()) continue;
    for (const ip::address& a : machine.addresses) {
      if (a.is_v4() != v4 || a.is_loopback() || a.is_unspecified()) continue;
      // A link-local IPv6 address needs its interface named, which browsers do not take.
      if (a.is_v6() && (a.to_v6().is_link_local() || a.to_v6().is_v4_mapped())) continue;
      r.others.push_back(origin(url_host(a)));
    }
  }
  // The name resolves to these addresses: with none up it leads nowhere.
  if (machine.mdns && !machine.name.empty() && !r.others.empty())
    r.others.insert(r.others.begin(), origin(machine.name + ".local"));
  return r;
}

}  // namespace panel_host
