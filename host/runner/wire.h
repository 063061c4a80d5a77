// The gauge runner's protocol: what panel-host and a gauge running in a
// child process say to each other over the child's standard input and
// output. Both ends are x86, so numbers travel as their little-endian bytes;
// doubles travel whole, so NaN payloads, -0.0 and subnormals arrive as sent.
//
// A message travels as a packet: u32 length, then that many bytes, the
// first of which says what the message is.
//
//   child -> host, once, at start:  'H' description   or  'E' why it cannot run
//   host -> child: 'C' create        -> 'O'
//                  'U' variables     -> 'S' state after one update cycle
//                  'K' destroy       -> 'O'
//                  'R' resources     -> 'B' the module's resources as a .res file
//                  'Q' quit          (no answer; the child exits)
//   child -> host, instead of an answer: 'E' message (the request failed),
//                  'X' code (the gauge raised an exception; the child ends)
//
// `gauge-runner --resources MODULE` loads the module only and says 'B' or
// 'E' once, then exits: no gauge code runs beyond the module's loading.
//
// description: name, tooltip, element count, then each element's record
// fields (those that say how to draw it, none of its pointers) and the
// tokens of its sources. variables: count, then (token, value) pairs.
// state: per element its flags, value, value_x, value_y and text; then
// the tokens the gauge has refreshed.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace panel_host::wire {

enum : uint8_t {
  hello = 'H',
  error = 'E',
  create = 'C',
  update = 'U',
  destroy = 'K',
  resources = 'R',
  quit = 'Q',
  done = 'O',
  state = 'S',
  exception = 'X',
  resource_bytes = 'B',
};

// A message or element count past these is a broken peer, not a gauge.
inline constexpr uint32_t packet_limit = 16u << 20;
inline constexpr uint32_t count_limit = 1u << 20;

class ProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Writer {
 public:
  explicit Writer(uint8_t kind) { bytes_.push_back(kind); }
  Writer& u8(uint8_t v) { return raw(&v, 1); }
  Writer& u32(uint32_t v) { return raw(&v, 4); }
  Writer& i32(int32_t v) { return raw(&v, 4); }
  Writer& f64(double v) { return raw(&v, 8); }
  Writer& str(const char* s, std::size_t n) {
    u32(static_cast<uint32_t>(n));
    return raw(s, n);
  }
  Writer& str(const std::string& s) { return str(s.data(), s.size()); }
  // The packet: length, then the message.
  std::string packet() const {
    std::string f(4, '\0');
    const uint32_t n = static_cast<uint32_t>(bytes_.size());
    std::memcpy(f.data(), &n, 4);
    f.append(bytes_.begin(), bytes_.end());
    return f;
  }

 private:
  Writer& raw(const void* p, std::size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
    return *this;
  }
  std::vector<uint8_t> bytes_;
};

// Reads one message; every read is checked against its end.
class Reader {
 public:
  explicit Reader(const std::string& message) : data_(message) {}
  uint8_t kind() const { return data_.empty() ? 0 : static_cast<uint8_t>(data_[0]); }
  uint8_t u8() { return take<uint8_t>(); }
  uint32_t u32() { return take<uint32_t>(); }
  int32_t i32() { return take<int32_t>(); }
  double f64() { return take<double>(); }
  uint32_t count() {
    const uint32_t n = u32();
    if (n > count_limit) throw ProtocolError("a count of " + std::to_string(n));
    return n;
  }
  std::string str() {
    const uint32_t n = u32();
    if (n > data_.size() - pos_) throw ProtocolError("a text longer than its message");
    std::string s = data_.substr(pos_, n);
    pos_ += n;
    return s;
  }
  bool at_end() const { return pos_ == data_.size(); }
  // What is left to read: a count is checked against it before anything
  // is made for that many items.
  std::size_t remaining() const { return data_.size() - pos_; }
  // A count of items that take at least `each` bytes on the wire.
  uint32_t count_of(std::size_t each, const char* what) {
    const uint32_t n = count();
    if (n > remaining() / each) throw ProtocolError(std::to_string(n) + " " + what + " in a message too short for them");
    return n;
  }

 private:
  template <class T>
  T take() {
    if (sizeof(T) > data_.size() - pos_) throw ProtocolError("a message cut short");
    T v;
    std::memcpy(&v, data_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return v;
  }
  const std::string& data_;
  std::size_t pos_ = 1;  // past the kind
};

}  // namespace panel_host::wire
