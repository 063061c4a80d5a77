// Where serve says it can be reached: only addresses it listens at, the
// machine's mDNS name only for a wildcard and only where it is published.
#include "addresses.h"

#include <gtest/gtest.h>

namespace panel_host {
namespace {

namespace ip = boost::asio::ip;

TEST(Addresses, OnlyWhatTheSocketListensAt) {
  const auto a = [](const char* text) { return ip::make_address(text); };
  // Four addresses: two global IPv4, one link-local IPv6 and one global IPv6, so each row shows
  // which of them a bound address lets through.
  const Machine pi{.name = "cockpit",
                   .mdns = true,
                   .addresses = {a("192.168.1.20"), a("fe80::1"), a("2001:db8::20"), a("10.0.0.5")}};
  Machine quiet = pi;
  quiet.mdns = false;
  // Published by name but with no addresses yet, to show the name alone is never offered.
  const Machine offline{.name = "cockpit", .mdns = true, .addresses = {}};
  using V = std::vector<std::string>;
  struct Case {
    const char* what;
    const char* bound;
    const Machine& machine;
    bool dual_stack;
    std::string here;
    V others;
    std::string shown;
  };
  // Read across the rows: `here` is always a loopback URL for a wildcard, `others` lists the mDNS
  // name first, then IPv4, then global IPv6, and `shown` is the first address in `others`, falling
  // back to `here` when there is none. IPv4 addresses appear under "::" only with dual_stack true.
  const Case cases[] = {
      {"loopback: itself alone", "127.0.0.1", pi, false, "http://127.0.0.1:8018", {}, "http://127.0.0.1:8018"},
      {"another loopback address", "127.0.0.2", pi, false, "http://127.0.0.2:8018", {}, "http://127.0.0.2:8018"},
      {"IPv6 loopback", "::1", pi, false, "http://[::1]:8018", {}, "http://[::1]:8018"},
      {"one address: that one, no name (it may resolve elsewhere)", "192.168.1.20", pi, false,
       "http://192.168.1.20:8018", {"http://192.168.1.20:8018"}, "http://192.168.1.20:8018"},
      {"every IPv4 address: the name, then each, no IPv6", "0.0.0.0", pi, false, "http://127.0.0.1:8018",
       {"http://cockpit.local:8018", "http://192.168.1.20:8018", "http://10.0.0.5:8018"}, "http://192.168.1.20:8018"},
      {"no mDNS responder: no name", "0.0.0.0", quiet, false, "http://127.0.0.1:8018",
       {"http://192.168.1.20:8018", "http://10.0.0.5:8018"}, "http://192.168.1.20:8018"},
      {"no network yet: nothing but this machine", "0.0.0.0", offline, false, "http://127.0.0.1:8018", {},
       "http://127.0.0.1:8018"},
      {":: taking IPv4 too; link-local IPv6 left out", "::", pi, true, "http://[::1]:8018",
       {"http://cockpit.local:8018", "http://192.168.1.20:8018", "http://10.0.0.5:8018", "http://[2001:db8::20]:8018"},
       "http://192.168.1.20:8018"},
      {":: IPv6 alone", "::", quiet, false, "http://[::1]:8018", {"http://[2001:db8::20]:8018"},
       "http://[2001:db8::20]:8018"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The port is the same 8018 for every row, so only the bound address, the machine and
    // dual_stack vary.
    const Reach r = reach(a(c.bound), 8018, c.machine, c.dual_stack);
    EXPECT_EQ(r.here, c.here);
    EXPECT_EQ(r.others, c.others);
    EXPECT_EQ(r.shown(), c.shown);
  }
}

TEST(Addresses, ThisMachineListsNoLoopbackAndAPlainName) {
  const Machine m = this_machine();
  // Runs against the real host, so it checks only properties that hold on any machine, not
  // particular values.
  for (const auto& a : m.addresses) EXPECT_FALSE(a.is_loopback()) << a;
  EXPECT_EQ(m.name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-"), std::string::npos);
  if (m.name.empty()) {
    // With no usable name there is nothing to publish, so mDNS must be off.
    EXPECT_FALSE(m.mdns);
  }
}

}  // namespace
}  // namespace panel_host
