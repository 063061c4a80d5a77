/*
 * Binds a decoder's named sources to catalogue tokens and turns accepted datagrams into values for
 * the feed layer. The constructor checks the profile against the sources and lays out values_ as
 * routed sources first, then the power entry, then constants, an order apply() indexes by. take()
 * checks the sender rule, decodes, refuses non-finite data sets, stores each source's latest value
 * and writes the routed, power and constant values into the caller's layer. The make_ functions
 * pick the profile (and for FlightGear the protocol) from the named file, else the shipped one,
 * else the built-in text.
 */
#include "feed.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "catalogue.h"
#include "text.h"
#include "flightgear.h"
#include "xplane.h"

namespace panel_host {

// Any duplicate name, doubly fed token, stray [scale] name or power clash throws FeedError before
// the feed exists.
Feed::Feed(std::unique_ptr<FeedDecoder> decoder, FeedProfile profile)
    : decoder_(std::move(decoder)), profile_(std::move(profile)) {
  const std::string noun(decoder_->noun()), of = decoder_->of();
  const auto& sources = decoder_->sources();
  std::map<std::string, std::size_t> by_name;
  std::map<uint32_t, std::string> fed_by;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const FeedDecoder::Source& k = sources[i];
    if (by_name.contains(k.name)) throw FeedError(k.where + "a second " + noun + " named '" + k.name + "'");
    by_name[k.name] = i;
    std::string hint;
    const auto token = variable_token(k.name, hint);
    if (!token) {
      // A source that names no variable is allowed only as the power source; it gets no route and
      // no entry in values_.
      if (profile_.power && profile_.power->from == k.name) continue;  // read by the profile only
      throw FeedError(k.where + noun + " '" + k.name + "' feeds no variable: name a " + noun +
                      " by the variable's catalogue key (or token), or read it in the feed profile" + hint);
    }
    // A token may be fed by one source alone; fed_by keeps the first one's name for the message.
    if (const auto it = fed_by.find(*token); it != fed_by.end())
      throw FeedError(k.where + noun + " '" + k.name + "' feeds " + token_text(*token) + ", which " + noun + " '" +
                      it->second + "' feeds already");
    fed_by[*token] = k.name;
    const auto s = profile_.scale.find(k.name);
    // A source without a [scale] entry is taken as is, factor 1.0.
    routes_.push_back({i, s == profile_.scale.end() ? 1.0 : s->second});
    values_.emplace_back(*token, 0.0);
  }
  for (const auto& [name, factor] : profile_.scale)
    if (!by_name.contains(name))
      throw FeedError(profile_.file + ": [scale] names '" + name + "', which is no " + noun + of);
  // The power entry takes index routes_.size() in values_, which apply() relies on.
  if (profile_.power) {
    const uint32_t power_token = panel_host::power_token();
    const auto it = by_name.find(profile_.power->from);
    if (it == by_name.end())
      throw FeedError(profile_.file + ": [power] reads '" + profile_.power->from + "', which is no " + noun + of);
    if (fed_by.contains(power_token))
      throw FeedError(profile_.file + ": [power] and " + noun + " '" + fed_by[power_token] + "' both give the power");
    power_source_ = it->second;
    // Marks the power token as given, so a constant for it is refused and named "[power]".
    fed_by[power_token] = "[power]";
    values_.emplace_back(power_token, 0.0);
  }
  for (const auto& [token, value] : profile_.constants) {
    if (const auto it = fed_by.find(token); it != fed_by.end())
      throw FeedError(profile_.file + ": [constants] gives " + token_text(token) + ", which " +
                      (it->second == "[power]" ? std::string("[power]") : noun + " '" + it->second + "'") +
                      " gives already");
    values_.emplace_back(token, value);
  }
  for (const auto& [token, value] : values_) tokens_.insert(token);
  // Sized by all sources, the power-only one included, since routes and power_source_ index by
  // source.
  fields_.assign(sources.size(), 0.0);
  heard_from_.assign(sources.size(), false);
}

Feed::Feed(GenericProtocol protocol, FeedProfile profile)
    : Feed(std::make_unique<FlightGearDecoder>(std::move(protocol)), std::move(profile)) {}

const GenericProtocol& Feed::protocol() const {
  const auto* flightgear = dynamic_cast<const FlightGearDecoder*>(decoder_.get());
  if (flightgear == nullptr) throw std::logic_error("a " + std::string(decoder_->kind()) + " feed has no protocol file");
  return flightgear->protocol();
}

namespace {

// The address in "ADDR:PORT" or "[ADDR]:PORT", without an IPv6 scope: a
// link-local sender matches whether or not the rule names its interface.
std::string_view host_of(std::string_view endpoint) {
  if (endpoint.starts_with('[')) endpoint = endpoint.substr(1, endpoint.find(']') - 1);
  else if (const auto colon = endpoint.rfind(':'); colon != std::string_view::npos) endpoint = endpoint.substr(0, colon);
  return endpoint.substr(0, endpoint.find('%'));
}

}  // namespace

bool Feed::refused(std::string_view from, Clock::time_point now) {
  if (!rule_.peer.empty()) {
    // The port is what follows the last colon, which in the bracketed form follows the bracket.
    const auto port = [](std::string_view e) { return e.substr(e.rfind(':') + 1); };
    if (host_of(from) == host_of(rule_.peer) && port(from) == port(rule_.peer)) return false;
    why_ = "the feed takes answers from " + rule_.peer + " only";
    return true;
  }
  if (!rule_.only.empty()) {
    if (host_of(from) == std::string_view(rule_.only).substr(0, rule_.only.find('%'))) return false;
    why_ = "the feed takes data sets from " + rule_.only + " only";
    return true;
  }
  // Under hold, another sender is refused only while the feed is connected; once it is lost, the
  // next data set's sender becomes holder_ in take().
  if (!rule_.hold || from == holder_ || !connected(now)) return false;
  why_ = "the feed is held by " + holder_;
  return true;
}

bool Feed::take(std::string_view datagram, Clock::time_point now, std::map<uint32_t, double>& layer,
                std::string_view from) {
  // A refused datagram is never decoded, so the decoder's state is untouched and why_ holds the
  // rule's reason.
  DatagramVerdict kind = refused(from, now) ? DatagramVerdict::rejected : decoder_->decode(datagram, fresh_, why_);
  // An envelope changes nothing and adds to neither count.
  if (kind == DatagramVerdict::envelope) return false;
  if (kind == DatagramVerdict::data_set && !finite()) kind = DatagramVerdict::rejected;
  if (kind == DatagramVerdict::rejected) {
    ++rejected_;
    last_error_.clear();
    if (!from.empty()) last_error_.append("from ").append(from).append(": ");
    last_error_ += why_;
    return false;
  }
  // holder_ follows every accepted data set, whatever the rule.
  if (holder_ != from) holder_.assign(from);
  for (const auto& [source, value] : fresh_) {
    fields_[source] = value;
    // heard_ counts distinct sources, so complete() turns true once every source, the power-only
    // one included, has brought a value.
    if (!heard_from_[source]) heard_from_[source] = true, ++heard_;
  }
  apply(layer);
  ++accepted_;
  last_ = now;
  recent_.push_back(now);
  while (!recent_.empty() && now - recent_.front() >= std::chrono::seconds(1)) recent_.pop_front();
  return true;
}

// No gauge can show a value that is not a number: the data set bringing
// one is refused whole, whichever simulator sent it.
bool Feed::finite() {
  for (const auto& [source, value] : fresh_)
    if (!std::isfinite(value)) {
      // Gives, for example, "field 3 (mach): inf is not a finite number".
      why_ = decoder_->sources()[source].label + ": " + (std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf") +
             " is not a finite number";
      return false;
    }
  return true;
}

void Feed::apply(std::map<uint32_t, double>& layer) {
  // Route i fills values_[i]: a field of 2.0 with scale 0.5 gives 1.0.
  for (std::size_t i = 0; i < routes_.size(); ++i) values_[i].second = fields_[routes_[i].source] * routes_[i].scale;
  // Power is 1.0 when the source reaches at_least, else 0.0.
  if (power_source_) values_[routes_.size()].second = fields_[*power_source_] >= profile_.power->at_least ? 1.0 : 0.0;
  // Until every source is heard from, given_ is rebuilt each data set from the heard entries plus
  // all constants, and values() returns it.
  if (!complete()) {
    // What a source not yet heard from feeds stays as it is.
    given_.clear();
    for (std::size_t i = 0; i < routes_.size(); ++i)
      if (heard_from_[routes_[i].source]) given_.push_back(values_[i]);
    // rest is where the constants begin in values_.
    const std::size_t rest = routes_.size() + (power_source_ ? 1 : 0);
    if (power_source_ && heard_from_[*power_source_]) given_.push_back(values_[routes_.size()]);
    given_.insert(given_.end(), values_.begin() + static_cast<std::ptrdiff_t>(rest), values_.end());
  }
  // Only values() is written, so the layer keeps whatever it held for tokens not yet heard from.
  for (const auto& [token, value] : values()) layer[token] = value;
}

double Feed::rate(Clock::time_point now) const {
  // Counts the time points after now minus one second; upper_bound needs recent_ in order, as
  // take() appends it with non-decreasing times.
  const auto from = std::upper_bound(recent_.begin(), recent_.end(), now - std::chrono::seconds(1));
  return static_cast<double>(recent_.end() - from);
}

std::optional<double> Feed::age(Clock::time_point now) const {
  if (!last_) return std::nullopt;
  return std::chrono::duration<double>(now - *last_).count();
}

Feed make_feed(const std::optional<std::string>& protocol_file, const std::optional<std::string>& profile_file) {
  GenericProtocol protocol;
  if (protocol_file) {
    protocol = load_protocol(*protocol_file);
  } else if (const std::string shipped = shipped_feed_file("zazader.xml"); !shipped.empty()) {
    protocol = load_protocol(shipped);
  } else {
    protocol = read_protocol(built_in_protocol(), "zazader.xml (built in)");
    protocol.name = "zazader";
  }
  FeedProfile profile;
  if (profile_file) {
    profile = load_profile(*profile_file);
  } else if (const std::string shipped = shipped_feed_file("profile.toml"); !shipped.empty()) {
    profile = load_profile(shipped);
  } else {
    profile = read_profile(std::string(built_in_profile()), "profile.toml (built in)");
  }
  return Feed(std::move(protocol), std::move(profile));
}

Feed make_xplane_feed(const std::optional<std::string>& profile_file) {
  XPlaneProfile profile;
  if (profile_file) {
    profile = load_xplane_profile(*profile_file);
  } else if (const std::string shipped = shipped_xplane_profile(); !shipped.empty()) {
    profile = load_xplane_profile(shipped);
  } else {
    profile = read_xplane_profile(std::string(built_in_xplane_profile()), "xplane/profile.toml (built in)");
  }
  // Copied before the profile is moved into the decoder, so the feed still gets the common part.
  FeedProfile common = profile.profile;
  return Feed(std::make_unique<XPlaneDecoder>(std::move(profile)), std::move(common));
}

}  // namespace panel_host
