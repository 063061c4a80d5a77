// A simulator feed: datagrams in, the bench's feed layer out, the same for
// every simulator. A decoder takes one simulator's datagrams apart into
// named sources (FlightGear's chunks, X-Plane's datarefs), each named by
// the catalogue key or token of the variable it feeds; the profile adds
// what the simulator does not say. Whom data sets are taken from, what is
// refused, the counts and the loss after 2 seconds are decided here, once.
// Nothing here touches the network.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decoder.h"
#include "profile.h"
#include "protocol.h"

namespace panel_host {

class Feed {
 public:
  using Clock = std::chrono::steady_clock;
  // A feed with no data set for this long is lost; the gauges keep the
  // last values.
  static constexpr auto lost_after = std::chrono::seconds(2);

  // Throws FeedError when the profile and the decoder's sources do not fit
  // together.
  Feed(std::unique_ptr<FeedDecoder> decoder, FeedProfile profile);
  // FlightGear's generic protocol.
  Feed(GenericProtocol protocol, FeedProfile profile);

  // Whom data sets are taken from, `from` as take() is given it
  // ("ADDR:PORT", IPv6 in brackets). With `peer` ("ADDR:PORT"), that
  // address and port alone (the one a request went to); with `only` (an
  // address without a port), that address alone, from any port; else with
  // `hold`, the sender of the first data set until the feed is lost; else
  // anyone.
  struct SenderRule {
    std::string only;
    bool hold = false;
    std::string peer;
  };
  void set_sender_rule(SenderRule rule) { rule_ = std::move(rule); }

  // One datagram. A data set sets in `layer` every variable the feed has a
  // value for (with FlightGear, all it drives, every data set; an X-Plane
  // answer brings some datarefs: a variable none has brought yet stays the
  // page's) and returns true; anything else changes nothing there and is
  // counted (rejected ones with the reason, `from` leading it), and so is
  // any datagram from a sender the rule refuses, or one bringing a value
  // that is not a finite number.
  bool take(std::string_view datagram, Clock::time_point now, std::map<uint32_t, double>& layer,
            std::string_view from = {});

  // Something that kept datagrams from arriving at all (a socket error).
  void trouble(std::string why) { last_error_ = std::move(why); }

  const FeedDecoder& decoder() const { return *decoder_; }
  // FlightGear's protocol file; throws std::logic_error for another feed.
  const GenericProtocol& protocol() const;
  const FeedProfile& profile() const { return profile_; }
  const std::set<uint32_t>& tokens() const { return tokens_; }
  // What the feed gives after the last data set, token by token, in the
  // order the feed sets them: every variable some data set has given.
  const std::vector<std::pair<uint32_t, double>>& values() const { return complete() ? values_ : given_; }

  uint64_t accepted() const { return accepted_; }
  uint64_t rejected() const { return rejected_; }
  const std::string& last_error() const { return last_error_; }
  // Who sent the last data set; under `hold` it holds the feed while
  // connected(). Empty before the first.
  const std::string& holder() const { return holder_; }
  bool connected(Clock::time_point now) const { return last_ && now - *last_ < lost_after; }
  double rate(Clock::time_point now) const;  // data sets in the last second
  std::optional<double> age(Clock::time_point now) const;  // seconds since the last data set

 private:
  bool refused(std::string_view from, Clock::time_point now);
  bool finite();
  void apply(std::map<uint32_t, double>& layer);
  bool complete() const { return heard_ == fields_.size(); }

  struct Route {
    std::size_t source;
    double scale;
  };

  std::unique_ptr<FeedDecoder> decoder_;
  FeedProfile profile_;
  std::vector<Route> routes_;  // one per entry of values_ that a source feeds, first in values_
  std::optional<std::size_t> power_source_;
  std::set<uint32_t> tokens_;
  std::vector<std::pair<uint32_t, double>> values_;
  // Until every source has been heard from, the entries of values_ that
  // have a value.
  std::vector<std::pair<uint32_t, double>> given_;
  FeedDecoder::Values fresh_;
  std::vector<double> fields_;  // each source's latest value
  std::vector<bool> heard_from_;
  std::size_t heard_ = 0;
  std::string why_;
  SenderRule rule_;
  std::string holder_;
  uint64_t accepted_ = 0, rejected_ = 0;
  std::string last_error_;
  std::optional<Clock::time_point> last_;
  std::deque<Clock::time_point> recent_;
};

// The FlightGear feed panel-host serves with: the protocol file named, or
// the shipped one; the profile named, or the shipped one.
Feed make_feed(const std::optional<std::string>& protocol_file, const std::optional<std::string>& profile_file);
// The X-Plane feed: the profile named, or the shipped one.
Feed make_xplane_feed(const std::optional<std::string>& profile_file);

}  // namespace panel_host
