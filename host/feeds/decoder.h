// What one simulator's protocol gives the feed: a list of named sources and,
// datagram by datagram, new values for some of them. The feed binds the
// names to variables and does everything else the same way for every
// simulator.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol.h"

namespace panel_host {

class FeedDecoder {
 public:
  struct Source {
    std::string name;   // a catalogue key or token, or a name the profile reads
    std::string label;  // how a refused value is named: "field 3 (mach)"
    std::string where;  // "FILE:LINE: ", leading what is wrong with its name
  };
  // (source, value) pairs, values in the units the name's variable takes
  // before the profile's [scale].
  using Values = std::vector<std::pair<std::size_t, double>>;

  virtual ~FeedDecoder() = default;

  virtual std::string_view kind() const = 0;  // "flightgear", "xplane"
  virtual const std::string& name() const = 0;  // the protocol, as the page names it
  // How a source is called in messages ("chunk") and what it is one of
  // (" of zazader.xml"), for "which is no chunk of zazader.xml".
  virtual std::string_view noun() const = 0;
  virtual std::string of() const = 0;
  virtual const std::vector<Source>& sources() const = 0;

  // One datagram: `data_set` with what it brings in `values` (any values
  // it holds before are dropped), `envelope`, or `rejected` with the reason
  // in `why`. Nothing in the decoder changes on a rejection.
  virtual DatagramVerdict decode(std::string_view datagram, Values& values, std::string& why) = 0;

  // Datagrams to send the simulator so that it starts sending (`on`) or
  // stops; none for a simulator that sends unasked.
  virtual std::vector<std::string> requests(bool on) const {
    (void)on;
    return {};
  }
};

}  // namespace panel_host
