#include "res_file.h"

#include <algorithm>
#include <stdexcept>

#include "little_endian.h"
#include "text.h"

namespace panel_host {

using namespace untrusted;

namespace {

constexpr uint8_t leading_entry[16] = {0, 0, 0, 0, 0x20, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0};

// A type or name field of a .res header: 0xFFFF and an ordinal, or a
// NUL-terminated UTF-16 string.
struct ResName {
  uint32_t ordinal = 0;
  std::string text;
};

ResName res_name(Bytes header, uint64_t& at, const std::string& where, const char* field) {
  const uint16_t first = get16(header, at, where + ": " + field + " runs past the header");
  ResName name;
  if (first == 0xFFFF) {
    name.ordinal = get16(header, at + 2, where + ": " + field + " runs past the header");
    at += 4;
    return name;
  }
  uint64_t after = 0;
  auto text = utf16z(header, at, header.size(), after);
  if (!text) fail(where + ": " + field + " name is not terminated inside the header");
  if (text->empty()) fail(where + ": " + field + " name is empty");
  name.text = std::move(*text);
  at = after;
  return name;
}

void pad4(std::string& out) {
  while (out.size() % 4 != 0) out += '\0';
}

// NUL-terminated UTF-16. Names come from our own readers, so they are
// UTF-8; a byte that is not becomes U+FFFD rather than a failure.
void put_utf16(std::string& out, const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = decode_utf8(text, i);
    const uint32_t cp = c.length != 0 ? c.code_point : 0xFFFD;
    i += c.length != 0 ? c.length : 1;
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

bool has_res_leading_entry(Bytes bytes) {
  return bytes.size() >= sizeof leading_entry && std::equal(std::begin(leading_entry), std::end(leading_entry), bytes.begin());
}

ResourceSet parse_res(Bytes bytes) {
  // 32-bit .res files open with an empty entry, which also tells them from
  // the older 16-bit format.
  if (bytes.size() < 32 || !has_res_leading_entry(bytes))
    fail("not a .res file: it does not start with the empty 32-byte entry");

  ResourceSet set;
  uint64_t at = 32;
  while (at < bytes.size()) {
    const std::string where = ".res entry at offset " + hex(at);
    if (!fits(bytes.size(), at, 8)) fail(where + " is truncated");
    const uint32_t data_size = le32(bytes, at);
    const uint32_t header_size = le32(bytes, at + 4);
    if (header_size < 8) fail(where + ": header size " + std::to_string(header_size) + " is too small");
    if (!fits(bytes.size(), at, header_size))
      fail(where + ": header size " + std::to_string(header_size) + " runs past the end");
    const Bytes header = bytes.subspan(at, header_size);

    uint64_t field = 8;
    ResName type = res_name(header, field, where, "type");
    ResName name = res_name(header, field, where, "name");
    field = align4(field);
    // DataVersion, MemoryFlags, LanguageId, Version, Characteristics.
    if (!fits(header.size(), field, 16)) fail(where + ": header too short for its fixed fields");

    Resource item;
    item.type = type.ordinal;
    item.type_name = std::move(type.text);
    item.id = name.ordinal;
    item.name = std::move(name.text);
    item.language = le16(header, field + 6);
    const uint64_t data = at + header_size;
    if (!fits(bytes.size(), data, data_size))
      fail(where + ": its " + std::to_string(data_size) + " bytes of data run past the end");
    item.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(data),
                     bytes.begin() + static_cast<std::ptrdiff_t>(data + data_size));
    set.items.push_back(std::move(item));
    // The padding after the last entry may be left off.
    at = std::min<uint64_t>(align4(data + data_size), bytes.size());
  }
  return set;
}

std::string res_file_bytes(const ResourceSet& set) {
  std::string out(std::begin(leading_entry), std::end(leading_entry));
  out.resize(32, '\0');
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
