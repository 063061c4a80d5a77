/*
 * Adapts a parsed generic protocol to the feed interface. Each chunk becomes a source, in file
 * order, and decode turns one datagram into values indexed by chunk position, reusing fields_
 * between calls.
 */
#include "flightgear.h"

namespace panel_host {

FlightGearDecoder::FlightGearDecoder(GenericProtocol protocol) : protocol_(std::move(protocol)) {
  for (std::size_t i = 0; i < protocol_.chunks.size(); ++i) {
    const Chunk& k = protocol_.chunks[i];
    sources_.push_back({k.name, "field " + std::to_string(i + 1) + " (" + k.name + ")",
                        protocol_.file + ":" + std::to_string(k.line) + ": "});
  }
}

DatagramVerdict FlightGearDecoder::decode(std::string_view datagram, Values& values, std::string& why) {
  const DatagramVerdict kind = parse_datagram(protocol_, datagram, fields_, why);
  // On envelope or rejected, values is left as it was.
  if (kind != DatagramVerdict::data_set) return kind;
  values.resize(fields_.size());
  for (std::size_t i = 0; i < fields_.size(); ++i) values[i] = {i, fields_[i]};
  return kind;
}

}  // namespace panel_host
