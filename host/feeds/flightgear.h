// FlightGear as a feed: each data set a datagram of the generic protocol,
// every chunk a source named as the chunk is.
#pragma once

#include "decoder.h"
#include "protocol.h"

namespace panel_host {

class FlightGearDecoder : public FeedDecoder {
 public:
  explicit FlightGearDecoder(GenericProtocol protocol);

  std::string_view kind() const override { return "flightgear"; }
  const std::string& name() const override { return protocol_.name; }
  std::string_view noun() const override { return "chunk"; }
  std::string of() const override { return " of " + protocol_.file; }
  const std::vector<Source>& sources() const override { return sources_; }
  DatagramVerdict decode(std::string_view datagram, Values& values, std::string& why) override;

  const GenericProtocol& protocol() const { return protocol_; }

 private:
  GenericProtocol protocol_;
  std::vector<Source> sources_;
  std::vector<double> fields_;
};

}  // namespace panel_host
