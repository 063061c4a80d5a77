// Served beyond loopback, the displays are opened from other machines by
// the addresses serve prints and the list shows: each must answer, the
// machine's mDNS name included, and the list carries a QR code of each.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "addresses.h"
#include "live_support.h"
#include "serve_clients.h"

namespace panel_host {
namespace {

namespace ip = boost::asio::ip;

// One request to `address`, bounded: the whole response (an upgrade's
// header), or "" when it cannot connect.
std::string request(const std::string& address, unsigned short port, const std::string& head) {
  try {
    serve_clients::Connection c(port, 0, address.c_str());
    if (!c.send(head)) return "";
    return c.receive(head.find("Upgrade:") != std::string::npos);
  } catch (const std::exception&) {
    return "";
  }
}

TEST(ServeReach, EveryAddressADisplayIsGivenAnswersAndTheListShowsItsCode) {
  const auto err = std::filesystem::path(ZAZ_SCRATCH_DIR) / "reach.err";
  std::filesystem::create_directories(err.parent_path());
  live::Serve serve({"--port", "0", "--bind", "0.0.0.0"}, err.string());
  const unsigned short port = serve.port();
  const std::string p = std::to_string(port);
  const Reach reach = panel_host::reach(ip::make_address("0.0.0.0"), port, this_machine(), false);
  std::vector<std::string> origins = reach.others;
  origins.push_back(reach.here);
  // A name avahi would publish: answered as any name is beyond loopback.
  origins.push_back("http://cockpit.local:" + p);
  for (const std::string& origin : origins) {
    SCOPED_TRACE(origin);
    const std::string host = origin.substr(7);
    const std::string name = host.substr(0, host.rfind(':'));
    // Names are not resolved here: they lead to this machine.
    const std::string address = name.ends_with(".local") ? "127.0.0.1" : name;
    const auto head = [&](const std::string& target, const std::string& more = "Connection: close\r\n") {
      return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + more + "\r\n";
    };
    EXPECT_EQ(serve_clients::status_of(request(address, port, head("/display/0"))), 200);
    EXPECT_EQ(serve_clients::status_of(request(address, port, head("/display/0/qr.svg"))), 200);
    // The display page's own socket, from that page.
    const std::string socket = request(address, port, head("/ws/display",
        "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nOrigin: " + origin + "\r\n"));
    EXPECT_EQ(serve_clients::status_of(socket), 101) << socket.substr(0, 200);
  }

  const auto get = [&](const std::string& target) {
    return request("127.0.0.1", port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nConnection: close\r\n\r\n");
  };
  // The list is a page of the page set, written from what /displays.json says.
  const std::string page = get("/display/");
  ASSERT_EQ(serve_clients::status_of(page), 200);
  EXPECT_NE(page.find("/display-list.js"), std::string::npos);
  const std::string answer = get("/displays.json");
  ASSERT_EQ(serve_clients::status_of(answer), 200);
  EXPECT_NE(answer.find("Content-Type: application/json"), std::string::npos);
  const live::json list = live::json::parse(answer.substr(answer.find("\r\n\r\n") + 4));
  const std::size_t windows = 4;  // the three gauges side by side, and one a gauge
  ASSERT_EQ(list["windows"].size(), windows);
  // Each window the list shows has its code.
  for (const live::json& w : list["windows"])
    EXPECT_EQ(serve_clients::status_of(get("/display/" + std::to_string(w["number"].get<int>()) + "/qr.svg")), 200) << w.dump();
  EXPECT_EQ(list["windows"][3]["number"], 3);
  const auto addresses = list["addresses"].get<std::vector<std::string>>();
  ASSERT_FALSE(addresses.empty());
  EXPECT_EQ(addresses.front(), reach.shown());
  for (const std::string& o : reach.others.empty() ? std::vector{reach.here} : reach.others)
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), o), addresses.end()) << o;
  const std::string svg = request("127.0.0.1", port, "GET /display/0/qr.svg HTTP/1.1\r\nHost: 127.0.0.1:" + p +
                                                         "\r\nConnection: close\r\n\r\n");
  EXPECT_NE(svg.find("Content-Type: image/svg+xml"), std::string::npos);
  for (const char* missing : {"/display/4/qr.svg", "/display/qr.svg", "/display/0/qr.png", "/display/0/"})
    EXPECT_EQ(serve_clients::status_of(request("127.0.0.1", port, std::string("GET ") + missing + " HTTP/1.1\r\nHost: 127.0.0.1:" + p +
                                                       "\r\nConnection: close\r\n\r\n")),
              404)
        << missing;

  ASSERT_EQ(serve.stop(), 0);
  // Printed: the bench and the list on this machine, and each display under every address.
  const std::string& out = serve.output();
  EXPECT_NE(out.find("the bench is at http://127.0.0.1:" + p + "/?token="), std::string::npos) << out;
  EXPECT_NE(out.find("displays at http://127.0.0.1:" + p + "/display/ (4 windows"), std::string::npos) << out;
  for (std::size_t w = 0; w < windows; ++w)
    for (const std::string& o : reach.others.empty() ? std::vector{reach.here} : reach.others)
      EXPECT_NE(out.find(o + "/display/" + std::to_string(w)), std::string::npos) << o << "\n" << out;
}

}  // namespace
}  // namespace panel_host
