// A simulator feed: datagrams in, the bench's feed layer out. The protocol
// file says how a data set is laid out and which variable each chunk feeds
// (a chunk is named by the variable's catalogue key or token); the profile
// adds what the file cannot say. Nothing here touches the network.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "profile.h"
#include "protocol.h"

namespace panel_host {

class Feed {
 public:
  using Clock = std::chrono::steady_clock;
  // A feed with no data set for this long is lost; the gauges keep the
  // last values.
  static constexpr auto lost_after = std::chrono::seconds(2);

  // Throws FeedError when the profile and the protocol do not fit together.
  Feed(GenericProtocol protocol, FeedProfile profile);

  // Whom data sets are taken from, `from` as take() is given it
  // ("ADDR:PORT", IPv6 in brackets). With `only` (an address without a
  // port), that address alone, from any port; else with `hold`, the sender
  // of the first data set until the feed is lost; else anyone.
  struct SenderRule {
    std::string only;
    bool hold = false;
  };
  void set_sender_rule(SenderRule rule) { rule_ = std::move(rule); }

  // One datagram. A data set sets every variable the feed drives in
  // `layer` and returns true; anything else changes nothing there and is
  // counted (rejected ones with the reason, `from` leading it), and so is
  // any datagram from a sender the rule refuses.
  bool take(std::string_view datagram, Clock::time_point now, std::map<uint32_t, double>& layer,
            std::string_view from = {});

  // Something that kept datagrams from arriving at all (a socket error).
  void trouble(std::string why) { last_error_ = std::move(why); }

  const GenericProtocol& protocol() const { return protocol_; }
  const FeedProfile& profile() const { return profile_; }
  const std::set<uint32_t>& tokens() const { return tokens_; }
  // The last data set, token by token, in the order the feed sets them.
  const std::vector<std::pair<uint32_t, double>>& values() const { return values_; }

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

  struct Route {
    std::size_t chunk;
    double scale;
  };

  GenericProtocol protocol_;
  FeedProfile profile_;
  std::vector<Route> routes_;  // one per entry of values_ that a chunk feeds, first in values_
  std::optional<std::size_t> power_chunk_;
  std::set<uint32_t> tokens_;
  std::vector<std::pair<uint32_t, double>> values_;
  std::vector<double> fields_;
  std::string why_;
  SenderRule rule_;
  std::string holder_;
  uint64_t accepted_ = 0, rejected_ = 0;
  std::string last_error_;
  std::optional<Clock::time_point> last_;
  std::deque<Clock::time_point> recent_;
};

// The feed panel-host serves with: the protocol file named, or the shipped
// one; the profile named, or the shipped one.
Feed make_feed(const std::optional<std::string>& protocol_file, const std::optional<std::string>& profile_file);

}  // namespace panel_host
