#include "pe_image.h"

#include <algorithm>
#include <cstring>

namespace panel_host {

using namespace untrusted;

namespace {

constexpr std::size_t export_directory = 0, import_directory = 1, relocation_directory = 5;

}  // namespace

PeHeaders read_pe_headers(Bytes file) {
  if (!has_mz_header(file)) fail("not a PE file: no MZ header");
  const uint32_t pe = get32(file, 0x3C, "not a PE file: the DOS header is truncated");
  if (!fits(file.size(), pe, 24) || std::memcmp(file.data() + pe, "PE\0\0", 4) != 0)
    fail("not a PE file: no PE signature at offset " + hex(pe));

  PeHeaders h;
  const uint64_t coff = uint64_t{pe} + 4;
  h.machine = le16(file, coff);
  const uint16_t section_count = le16(file, coff + 2);
  const uint16_t optional_size = le16(file, coff + 16);
  h.characteristics = le16(file, coff + 18);
  const uint64_t optional = coff + 20;
  if (!fits(file.size(), optional, optional_size)) fail("PE optional header runs past the end of the file");
  const Bytes opt = file.subspan(optional, optional_size);
  const uint16_t magic = get16(opt, 0, "PE optional header is empty");
  uint64_t count_at = 0;
  if (magic == 0x10B)
    count_at = 92;  // PE32
  else if (magic == 0x20B)
    count_at = 108;  // PE32+
  else
    fail("PE optional header has unknown magic " + hex(magic));
  const uint32_t directory_count = get32(opt, count_at, "PE optional header is too short");
  // Every field read below lies before the count.
  h.pe32_plus = magic == 0x20B;
  h.image_base = h.pe32_plus ? (uint64_t{le32(opt, 24)} | uint64_t{le32(opt, 28)} << 32) : le32(opt, 28);
  h.image_size = le32(opt, 56);
  const uint64_t directories = count_at + 4;
  if (!fits(opt.size(), directories, uint64_t{directory_count} * 8))
    fail("PE optional header lists more data directories than it holds");
  for (uint64_t i = 0; i < directory_count; ++i)
    h.directories.push_back({le32(opt, directories + 8 * i), le32(opt, directories + 8 * i + 4)});

  const uint64_t table = optional + optional_size;
  if (!fits(file.size(), table, uint64_t{section_count} * 40)) fail("PE section table runs past the end of the file");
  for (uint64_t i = 0; i < section_count; ++i) {
    const uint64_t at = table + 40 * i;
    PeSection section;
    section.name.assign(reinterpret_cast<const char*>(&file[at]), strnlen(reinterpret_cast<const char*>(&file[at]), 8));
    section.virtual_size = le32(file, at + 8);
    section.rva = le32(file, at + 12);
    section.file_size = le32(file, at + 16);
    section.file_offset = le32(file, at + 20);
    if (section.file_size && !fits(file.size(), section.file_offset, section.file_size))
      fail("PE section " + std::to_string(i + 1) + " lies past the end of the file (truncated?)");
    h.sections.push_back(section);
  }
  return h;
}

PeImage::PeImage(std::vector<uint8_t> file) : file_(std::move(file)), headers_(read_pe_headers(file_)) {}

const PeDirectory* PeImage::directory(std::size_t index) const {
  return index < headers_.directories.size() ? &headers_.directories[index] : nullptr;
}

const PeSection* PeImage::section_of(uint32_t rva) const {
  for (const PeSection& s : headers_.sections) {
    const uint32_t span = std::max(s.virtual_size, s.file_size);
    if (rva >= s.rva && rva - s.rva < span) return &s;
  }
  return nullptr;
}

std::optional<uint64_t> PeImage::offset_of(uint32_t rva) const {
  const PeSection* s = section_of(rva);
  if (s == nullptr || rva - s->rva >= s->file_size) return std::nullopt;
  return uint64_t{s->file_offset} + (rva - s->rva);
}

std::vector<uint8_t> PeImage::read(uint32_t rva, uint32_t length) const {
  // Nothing in an image is longer than the image itself, which a gauge
  // module keeps to a few megabytes.
  if (length > headers_.image_size || length > (64u << 20)) throw FormatError("PE read of " + std::to_string(length) + " bytes is larger than the image");
  std::vector<uint8_t> out(length, 0);
  for (uint32_t i = 0; i < length; ++i) {
    if (section_of(rva + i) == nullptr) throw FormatError("PE address " + std::to_string(rva + i) + " lies in no section");
    const auto at = offset_of(rva + i);
    if (at && *at < file_.size()) out[i] = file_[*at];
  }
  return out;
}

uint32_t PeImage::read32(uint32_t rva) const {
  return le32(read(rva, 4), 0);
}

std::string PeImage::read_string(uint32_t rva, uint32_t limit) const {
  std::string s;
  for (uint32_t i = 0; i < limit; ++i) {
    const char c = static_cast<char>(read(rva + i, 1)[0]);
    if (c == '\0') return s;
    s += c;
  }
  throw FormatError("PE string is not terminated");
}

std::optional<uint32_t> PeImage::rva_of_address(uint64_t address) const {
  if (address < headers_.image_base || address - headers_.image_base >= headers_.image_size) return std::nullopt;
  return static_cast<uint32_t>(address - headers_.image_base);
}

std::string PeImage::export_name() const {
  const PeDirectory* d = directory(export_directory);
  if (d == nullptr || d->rva == 0) return "";
  return read_string(read32(d->rva + 12));
}

std::vector<PeExport> PeImage::exports() const {
  std::vector<PeExport> out;
  const PeDirectory* d = directory(export_directory);
  if (d == nullptr || d->rva == 0) return out;
  const uint32_t dir = d->rva;
  const uint32_t base = read32(dir + 16);
  const uint32_t functions = read32(dir + 20), names = read32(dir + 24);
  const uint32_t functions_at = read32(dir + 28), names_at = read32(dir + 32), ordinals_at = read32(dir + 36);
  if (functions > 65536 || names > functions) throw FormatError("PE export table is implausibly large");
  for (uint32_t i = 0; i < functions; ++i) out.push_back({"", base + i, read32(functions_at + 4 * i)});
  for (uint32_t i = 0; i < names; ++i) {
    const auto o = read(ordinals_at + 2 * i, 2);
    const uint32_t index = o[0] | o[1] << 8;
    if (index >= functions) throw FormatError("PE export name points past the address table");
    out[index].name = read_string(read32(names_at + 4 * i));
  }
  return out;
}

std::vector<PeImport> PeImage::imports() const {
  std::vector<PeImport> out;
  const PeDirectory* directory_entry = directory(import_directory);
  if (directory_entry == nullptr || directory_entry->rva == 0) return out;
  for (uint32_t d = directory_entry->rva;; d += 20) {
    const uint32_t lookup = read32(d), name = read32(d + 12), thunks = read32(d + 16);
    if (name == 0 && thunks == 0) break;
    if (out.size() > 256) throw FormatError("PE import table does not end");
    PeImport imp{read_string(name), {}};
    const uint32_t table = lookup != 0 ? lookup : thunks;
    const uint32_t step = headers_.pe32_plus ? 8 : 4;
    for (uint32_t t = table;; t += step) {
      const uint32_t low = read32(t);
      const uint32_t high = headers_.pe32_plus ? read32(t + 4) : 0;
      if (low == 0 && high == 0) break;
      if (imp.functions.size() > 65536) throw FormatError("PE import list does not end");
      const bool by_ordinal = headers_.pe32_plus ? (high & 0x80000000u) != 0 : (low & 0x80000000u) != 0;
      imp.functions.push_back(by_ordinal ? "#" + std::to_string(low & 0xFFFF) : read_string(low + 2));
    }
    out.push_back(std::move(imp));
  }
  return out;
}

std::set<uint32_t> PeImage::relocated_rvas() const {
  std::set<uint32_t> out;
  const PeDirectory* d = directory(relocation_directory);
  if (d == nullptr) return out;
  const auto [start, size] = *d;
  for (uint32_t at = start; at + 8 <= start + size;) {
    const uint32_t page = read32(at), block = read32(at + 4);
    if (block < 8) throw FormatError("PE relocation block is too short");
    if (block > start + size - at) throw FormatError("PE relocation block runs past its directory");
    const auto entries = read(at + 8, block - 8);
    for (std::size_t i = 0; i + 1 < entries.size(); i += 2) {
      const uint16_t e = static_cast<uint16_t>(entries[i] | entries[i + 1] << 8);
      const int type = e >> 12;
      if (type == 3 || type == 10) out.insert(page + (e & 0xFFF));  // HIGHLOW, DIR64
    }
    at += block;
  }
  return out;
}

}  // namespace panel_host
