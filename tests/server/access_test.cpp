// Who may reach the bench and who may drive it, decided from the request
// alone: its Host, its Origin and the token in its socket's address.
#include "access.h"

#include <gtest/gtest.h>

namespace panel_host {
namespace {

// The table checks the Host and Origin rules in both modes, then the token rule that decides who
// may drive over "/ws".
TEST(Access, NamesOriginsAndTokens) {
  // A loopback bench carries no token; the last cases show it still drives over a bare "/ws".
  Access local{.port = 8018, .loopback = true, .token = ""};
  Access network{.port = 8018, .loopback = false, .token = "0123456789abcdef0123456789abcdef"};
  struct Case {
    const char* what;
    const Access& access;
    const char* host;
    const char* origin;
    bool host_ok, origin_ok;
  };
  // Reading across the rows: the Host must name the configured port, compared whole (8019 and
  // 80189 fail), and names match in any case; an empty Origin passes but an https one does not.
  // Off loopback any name or address with the right port is taken, while on loopback only loopback
  // names and addresses are, so "cockpit.local" is refused there.
  const Case cases[] = {
      {"this machine by address", local, "127.0.0.1:8018", "http://127.0.0.1:8018", true, true},
      {"by name, any case", local, "LocalHost:8018", "http://localhost:8018", true, true},
      {"IPv6", local, "[::1]:8018", "http://[::1]:8018", true, true},
      {"a script: no Origin", local, "127.0.0.1:8018", "", true, true},
      {"DNS rebinding", local, "evil.example:8018", "http://evil.example:8018", false, false},
      {"another site's page", local, "127.0.0.1:8018", "http://evil.example", true, false},
      {"another port", local, "127.0.0.1:8019", "http://127.0.0.1:8019", false, false},
      {"no port where it is not 80", local, "127.0.0.1", "http://127.0.0.1", false, false},
      {"https origin", local, "127.0.0.1:8018", "https://127.0.0.1:8018", true, false},
      {"a prefix of a name", local, "127.0.0.1:80189", "http://127.0.0.1:8018.evil", false, false},
      {"an empty Host", local, "", "", false, true},
      {"beyond loopback, by the name that reached it", network, "cockpit.lan:8018", "http://cockpit.lan:8018", true, true},
      {"beyond loopback, another site", network, "cockpit.lan:8018", "http://evil.example", true, false},
      {"beyond loopback, its mDNS name", network, "Cockpit.local:8018", "http://cockpit.local:8018", true, true},
      {"beyond loopback, by address", network, "192.168.1.20:8018", "http://192.168.1.20:8018", true, true},
      {"another loopback address it may listen at", local, "127.0.0.2:8018", "http://127.0.0.2:8018", true, true},
      {"its mDNS name on loopback (DNS rebinding)", local, "cockpit.local:8018", "http://cockpit.local:8018", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.access.host_allowed(c.host), c.host_ok);
    // The Host is passed along because the Origin is judged against it, as the "another site's
    // page" row shows.
    EXPECT_EQ(c.access.origin_allowed(c.origin, c.host), c.origin_ok);
  }

  EXPECT_TRUE(local.may_drive("/ws"));
  // Each of these misses the 32-character token in one way: no parameter, an empty value, a
  // 16-character prefix, one letter in another case, the wrong key, and one character too many.
  for (const char* target : {"/ws", "/ws?token=", "/ws?token=0123456789abcdef", "/ws?token=0123456789abcdef0123456789abcdeF",
                             "/ws?tok=0123456789abcdef0123456789abcdef", "/ws?token=0123456789abcdef0123456789abcdef0"})
    EXPECT_FALSE(network.may_drive(target)) << target;
  // The token is found as a query parameter wherever it stands, not only first.
  for (const char* target : {"/ws?token=0123456789abcdef0123456789abcdef", "/ws?x=1&token=0123456789abcdef0123456789abcdef"})
    EXPECT_TRUE(network.may_drive(target)) << target;
}

TEST(Access, AnAddressCountsAsItsComputer) {
  using boost::asio::ip::make_address;
  const struct {
    const char* address;
    const char* computer;
  } cases[] = {
      {"192.168.1.20", "192.168.1.20"},
      {"::ffff:192.168.1.20", "192.168.1.20"},  // IPv4 reaching an IPv6 socket
      {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::"},
      {"2001:db8:1:2::99", "2001:db8:1:2::"},  // another address of the same /64
      {"2001:db8:1:3::1", "2001:db8:1:3::"},
      {"::1", "::"},
  };
  // An IPv4-mapped IPv6 address counts as the plain IPv4 one, and any IPv6 address counts as its
  // /64 prefix with the low 64 bits zeroed, so "::1" becomes "::".
  for (const auto& c : cases) EXPECT_EQ(client_of(make_address(c.address)), make_address(c.computer)) << c.address;
}

TEST(Access, TokensAreRandomAndLongEnough) {
  const std::string a = make_token(), b = make_token();
  // 32 lowercase hex digits, the length and alphabet the network token above has.
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace panel_host
