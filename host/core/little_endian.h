// Little-endian fields written: what .res files, bitmaps, PE images and
// X-Plane's datagrams are made of. Appended to a byte string or vector, or
// set over bytes already there.
#pragma once

#include <cstddef>
#include <cstdint>

namespace panel_host {

// The `count` low bytes of `value`, lowest first.
template <class Bytes>
void put_le(Bytes& out, uint64_t value, int count) {
  for (int i = 0; i < count; ++i) out.push_back(static_cast<typename Bytes::value_type>((value >> (8 * i)) & 0xFF));
}

template <class Bytes>
void put16(Bytes& out, uint32_t value) {
  put_le(out, value, 2);
}

template <class Bytes>
void put32(Bytes& out, uint32_t value) {
  put_le(out, value, 4);
}

// Over bytes already there; std::out_of_range past their end.
template <class Bytes>
void set_le(Bytes& bytes, std::size_t at, uint64_t value, int count) {
  for (int i = 0; i < count; ++i)
    bytes.at(at + static_cast<std::size_t>(i)) = static_cast<typename Bytes::value_type>((value >> (8 * i)) & 0xFF);
}

template <class Bytes>
void set16(Bytes& bytes, std::size_t at, uint32_t value) {
  set_le(bytes, at, value, 2);
}

template <class Bytes>
void set32(Bytes& bytes, std::size_t at, uint32_t value) {
  set_le(bytes, at, value, 4);
}

}  // namespace panel_host
