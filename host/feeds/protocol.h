// FlightGear's generic protocol, ASCII output: the protocol file FlightGear
// is started with, read here too, so that the datagrams are taken apart by
// the very file that put them together. One datagram is one data set: each
// chunk's value printed through its format, joined by the var separator,
// ended by the line separator.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "xml.h"

namespace panel_host {

enum class ChunkType { integer, boolean, floating, single };  // int/byte/word, bool, double, float/fixed

struct Chunk {
  std::string name;  // never sent: here, what the chunk feeds
  std::string node;  // the property FlightGear reads
  ChunkType type = ChunkType::integer;
  std::string format;  // printf-style, one conversion
  double factor = 1.0, offset = 0.0;
  int line = 0;
  // The format taken apart: literal text before and after the conversion.
  std::string prefix, suffix;
  bool padded = false;  // a width or the ' ' flag may put spaces around the number
};

struct GenericProtocol {
  std::string file;
  std::string name;  // the file name without .xml: what fgfs --generic=...,NAME asks for
  std::string var_separator, line_separator, preamble, postamble;
  std::vector<Chunk> chunks;
  // The longest datagram FlightGear can send for this file: it prints each
  // field into 255 bytes.
  std::size_t max_datagram = 0;
};

GenericProtocol read_protocol(std::string_view text, const std::string& file);
GenericProtocol load_protocol(const std::string& path);

// What a datagram was found to be: a data set, the protocol's preamble or
// postamble sent alone (its envelope, passed over), or neither.
enum class DatagramVerdict { data_set, envelope, rejected };

// Takes one datagram apart into one finite number per chunk. A preamble
// or postamble on its own is `envelope`; anything that is not exactly one
// well-formed data set (nan and inf included) is `rejected` with the
// reason in `why`, and then `values` holds nothing to use.
DatagramVerdict parse_datagram(const GenericProtocol& protocol, std::string_view datagram, std::vector<double>& values,
                        std::string& why);

// What FlightGear sends for the properties' values (a property it does not
// have reads 0), computed as FlightGear computes it: float chunks in single
// precision, int chunks truncated.
std::string flightgear_data_set(const GenericProtocol& protocol,
                                const std::function<double(const std::string& node)>& property);

// Text as the messages quote it: control bytes escaped, at most `limit` bytes.
std::string printable(std::string_view text, std::size_t limit = 40);

}  // namespace panel_host
