// X-Plane as a feed, through its own UDP interface: we ask for each
// dataref with an RREF request (its path, how many times a second, and an
// index of ours), and X-Plane answers on the socket we asked from with
// "RREF", one byte, then pairs of an index and the dataref's value as a
// float, all little-endian. Nothing needs setting up in X-Plane.
//
// The X-Plane profile is a feed profile (title, [power], [scale],
// [constants], as FlightGear's) with a [datarefs] table naming where each
// variable comes from:
//
//   [datarefs]
//   indicated_airspeed = "sim/flightmodel/position/indicated_airspeed"
//   mach = { dataref = "sim/flightmodel/misc/machno", factor = 20480 }
//   left_itt = { dataref = "sim/cockpit2/engine/indicators/ITT_deg_C[0]", factor = 1.8, offset = 491.67 }
//   bus_volts = "sim/cockpit2/electrical/bus_volts[0]"   # read by [power] only
#pragma once

#include <boost/asio/ip/udp.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decoder.h"
#include "profile.h"

namespace panel_host {

struct DatarefEntry {
  std::string name;     // a catalogue key or token, or a name [power] reads
  std::string dataref;  // an array element as path[i]
  double factor = 1.0, offset = 0.0;  // value × factor + offset
  int line = 0;
};

struct XPlaneProfile {
  FeedProfile profile;
  std::vector<DatarefEntry> entries;  // in the file's order
  // Each dataref once, in the order entries first name it: index i of our
  // requests asks for datarefs[i].
  std::vector<std::string> datarefs;
  std::vector<std::size_t> request_of;  // for each entry, its dataref's index
};

// Throws FeedError naming the file and the line.
XPlaneProfile read_xplane_profile(const std::string& text, const std::string& file);
XPlaneProfile load_xplane_profile(const std::string& path);
// The shipped feeds/xplane/profile.toml, built in, and where it is when the
// source tree is beside panel-host (else empty).
std::string_view built_in_xplane_profile();
std::string shipped_xplane_profile();

// How many times a second we ask X-Plane to send each dataref.
constexpr int32_t xplane_rate = 20;
// A request: "RREF\0", frequency, index, the path in 400 bytes.
constexpr std::size_t rref_request_bytes = 413;
constexpr std::size_t rref_path_bytes = 400;

// The request for one dataref; frequency 0 ends its subscription.
std::string rref_request(int32_t frequency, int32_t index, std::string_view dataref);

// A reply's (index, value) pairs; false with the reason when the datagram
// is not one ("RREF", any byte, then 8 bytes a value, at least one).
bool read_rref_reply(std::string_view datagram, std::vector<std::pair<int32_t, float>>& pairs, std::string& why);

// What is wrong with a dataref's path for a request, or empty.
std::string dataref_problem(std::string_view dataref);

// "xplane[:[HOST:]PORT]": where X-Plane receives, 127.0.0.1:49000 unless
// said. Throws FeedError with what is wrong.
boost::asio::ip::udp::endpoint parse_xplane_address(const std::string& address);
// Whether --feed names X-Plane rather than FlightGear.
inline bool names_xplane(const std::string& address) { return address == "xplane" || address.starts_with("xplane:"); }

class XPlaneDecoder : public FeedDecoder {
 public:
  explicit XPlaneDecoder(XPlaneProfile profile);

  std::string_view kind() const override { return "xplane"; }
  const std::string& name() const override { return name_; }
  std::string_view noun() const override { return "[datarefs] entry"; }
  std::string of() const override { return " of " + profile_.profile.file; }
  const std::vector<Source>& sources() const override { return sources_; }
  DatagramVerdict decode(std::string_view datagram, Values& values, std::string& why) override;
  std::vector<std::string> requests(bool on) const override;

  const XPlaneProfile& profile() const { return profile_; }

 private:
  XPlaneProfile profile_;
  std::string name_ = "RREF";
  std::vector<Source> sources_;
  std::vector<std::vector<std::size_t>> feeds_;  // for each index, the entries its dataref feeds
  std::vector<std::pair<int32_t, float>> pairs_;
};

}  // namespace panel_host
