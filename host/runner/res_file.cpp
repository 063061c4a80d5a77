#include "res_file.h"

#include <cstdint>
#include <stdexcept>

namespace panel_host {

namespace {

void put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

void pad4(std::string& out) {
  while (out.size() % 4 != 0) out += '\0';
}

// The names come from our own parsers, so they are valid UTF-8; anything
// else becomes U+FFFD rather than a failure.
void put_utf16(std::string& out, const std::string& text) {
  static constexpr uint8_t lead_bits[] = {0x7F, 0x1F, 0x0F, 0x07};
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<uint8_t>(text[i]);
    const int extra = lead < 0x80 ? 0 : lead >> 5 == 0x6 ? 1 : lead >> 4 == 0xE ? 2 : lead >> 3 == 0x1E ? 3 : -1;
    uint32_t cp = 0xFFFD;
    std::size_t used = 1;
    if (extra >= 0 && i + static_cast<std::size_t>(extra) < text.size()) {
      uint32_t v = lead & lead_bits[extra];
      bool ok = true;
      for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<uint8_t>(text[i + static_cast<std::size_t>(k)]);
        ok = ok && b >> 6 == 0x2;
        v = v << 6 | (b & 0x3F);
      }
      if (ok && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
        cp = v;
        used = 1 + static_cast<std::size_t>(extra);
      }
    }
    i += used;
    if (cp >= 0x10000) {
      put16(out, 0xD800 + ((cp - 0x10000) >> 10));
      put16(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      put16(out, cp);
    }
  }
  put16(out, 0);
}

void put_name(std::string& out, uint32_t ordinal, const std::string& text) {
  if (!text.empty()) return put_utf16(out, text);
  if (ordinal > 0xFFFF) throw std::length_error("a resource number past 16 bits");
  put16(out, 0xFFFF);
  put16(out, ordinal);
}

}  // namespace

std::string res_file_bytes(const ResourceSet& set) {
  // The empty entry every 32-bit .res file opens with.
  std::string out;
  put32(out, 0);
  put32(out, 32);
  put16(out, 0xFFFF);
  put16(out, 0);
  put16(out, 0xFFFF);
  put16(out, 0);
  put32(out, 0);
  put16(out, 0);
  put16(out, 0);
  put32(out, 0);
  put32(out, 0);
  for (const Resource& r : set.items) {
    if (r.data.size() > UINT32_MAX) throw std::length_error("a resource past 4 GiB");
    std::string header;
    put_name(header, r.type, r.type_name);
    put_name(header, r.id, r.name);
    while ((header.size() + 8) % 4 != 0) header += '\0';
    put32(header, 0);       // data version
    put16(header, 0x1030);  // memory flags: moveable, pure, discardable
    put16(header, r.language);
    put32(header, 0);  // version
    put32(header, 0);  // characteristics
    put32(out, static_cast<uint32_t>(r.data.size()));
    put32(out, static_cast<uint32_t>(header.size() + 8));
    out += header;
    out.append(reinterpret_cast<const char*>(r.data.data()), r.data.size());
    pad4(out);
  }
  return out;
}

}  // namespace panel_host
