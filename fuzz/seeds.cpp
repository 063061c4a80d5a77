// Writes the fuzzers' starting corpora: small well-formed inputs of every
// kind the readers take, built here byte by byte, the small resources of
// any .res or .gau files the build made, any scenario files, and random
// inputs for the structured fuzzers.
//
//   fuzz-seeds OUT_DIR [FILE.res | FILE.gau | FILE.toml]...
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#if ZAZ_DISPLAY_FRAME_SEEDS
#include <spng.h>

#include <array>
#include <cstdlib>

#include "display_wire.h"
#endif
#include "little_endian.h"
#include "resources.h"
#include "wire.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using panel_host::put16;
using panel_host::put32;
using panel_host::set32;

// Appends zero bytes until the size is a multiple of four, so an already aligned buffer is left as
// it is; version blocks and resource data both rely on it.
void pad4(Bytes& b) {
  while (b.size() % 4 != 0) b.push_back(0);
}
// Writes each character as one 16-bit unit, with the byte zero-extended, then a 16-bit zero, so
// only ASCII comes out right; "1.0" becomes 8 bytes.
void utf16z(Bytes& b, const std::string& ascii) {
  for (char c : ascii) put16(b, static_cast<uint8_t>(c));
  put16(b, 0);
}

// ---------------------------------------------------------------- bitmaps

Bytes dib(int width, int height, int bits, uint32_t compression = 0) {
  // Lays out a 40-byte info header, then any palette, then any masks, then the pixels, with the
  // image size field taken from the pixel bytes actually written.
  Bytes b;
  put32(b, 40);
  put32(b, static_cast<uint32_t>(width));
  put32(b, static_cast<uint32_t>(height));
  put16(b, 1);
  put16(b, static_cast<uint32_t>(bits));
  put32(b, compression);
  // Each row is rounded up to a whole 4 bytes: width 5 at 1 bit gives (5+31)/32*4 = 4, and width 3
  // at 24 bits gives (72+31)/32*4 = 12.
  const uint32_t stride = (static_cast<uint32_t>(width) * bits + 31) / 32 * 4;
  // A negative (top-down) height still yields its row count by absolute value, so dib(3, -2, 24)
  // gets 2 rows of 12 bytes.
  const uint32_t rows = static_cast<uint32_t>(height < 0 ? -height : height);
  Bytes pixels(stride * rows, 0x5A);
  if (compression == 1) pixels = {2, 7, 0, 0, 0, 1};  // a run, end of line, end of bitmap
  // For compression 1 this records 6, the length of the run stream, and not stride times rows.
  put32(b, static_cast<uint32_t>(pixels.size()));
  put32(b, 2835);
  put32(b, 2835);
  put32(b, 0);  // every palette entry
  put32(b, 0);
  // Only depths of 8 bits or less get a grey palette of 2^bits four-byte entries: 256 entries
  // (1024 bytes) at 8 bits, 2 at 1 bit, none at 16, 24 or 32.
  if (bits <= 8)
    for (uint32_t i = 0; i < (1u << bits); ++i) put32(b, i * 0x010101u);
  // The three masks sit between the header and the pixels; among the seeds only dib(2, 2, 16, 3)
  // takes this path.
  if (compression == 3) {
    put32(b, 0xF800);
    put32(b, 0x07E0);
    put32(b, 0x001F);
  }
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

// Uses the 12-byte header with 16-bit fields: 3 by 2 pixels, one plane, 8 bits, a 256-entry
// palette of 3-byte entries, then 8 pixel bytes, which is two rows at a stride of 4.
Bytes core_dib() {
  Bytes b;
  put32(b, 12);
  put16(b, 3);
  put16(b, 2);
  put16(b, 1);
  put16(b, 8);
  for (int i = 0; i < 256; ++i) b.insert(b.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
  b.insert(b.end(), 8, 0x11);
  return b;
}

// ---------------------------------------------------------------- version

// A version block: header, key, then value and children on 4-byte bounds.
Bytes block(const std::string& key, uint16_t type, const Bytes& value, uint16_t value_length,
            const std::vector<Bytes>& children) {
  // The first six bytes are placeholders for total length, value length and type, filled in only
  // once the key, the value and every child are in place.
  Bytes b(6, 0);
  utf16z(b, key);
  pad4(b);
  b.insert(b.end(), value.begin(), value.end());
  for (const Bytes& c : children) {
    pad4(b);
    b.insert(b.end(), c.begin(), c.end());
  }
  // The total length is written last, so it includes the padded children; only the low byte of the
  // type is set and the sixth byte stays zero.
  b[0] = static_cast<uint8_t>(b.size());
  b[1] = static_cast<uint8_t>(b.size() >> 8);
  // The value length comes from the caller because its unit varies: string_block passes characters
  // including the terminator, while version_record passes 52 bytes for its fixed part.
  b[2] = static_cast<uint8_t>(value_length);
  b[3] = static_cast<uint8_t>(value_length >> 8);
  b[4] = static_cast<uint8_t>(type);
  return b;
}

Bytes string_block(const std::string& key, const std::string& text) {
  Bytes value;
  utf16z(value, text);
  // For "Eicas" the value takes 12 bytes, but 6 is recorded as the value length.
  return block(key, 1, value, static_cast<uint16_t>(text.size() + 1), {});
}

Bytes version_record() {
  Bytes fixed;
  // Thirteen 32-bit words, which is 52 bytes and matches the value length given at the end of the
  // function.
  for (uint32_t v : {0xFEEF04BDu, 0x00010000u, 0x00010000u, 0u, 0x00010000u, 0u, 0x3Fu, 0u, 0x40004u, 2u, 0u, 0u, 0u})
    put32(fixed, v);
  // The key of the string table matches the translation pair written just below.
  const Bytes strings = block("040904b0", 1, {}, 0,
                              {string_block("FileDescription", "Eicas"), string_block("FileVersion", "1.0"),
                               string_block("OriginalFilename", "Zazader_EICAS.gau")});
  Bytes translation;
  put16(translation, 0x0409);
  put16(translation, 0x04B0);
  return block("VS_VERSION_INFO", 0, fixed, 52,
               {block("StringFileInfo", 1, {}, 0, {strings}),
                block("VarFileInfo", 1, {}, 0, {block("Translation", 0, translation, 4, {})})});
}

// ---------------------------------------------------------------- .res

struct Item {
  uint32_t type;
  uint32_t id;
  Bytes data;
};

// Does not build the .res bytes here; it hands the items to panel_host's serializer, each item
// tagged with language 1033.
Bytes res_file(const std::vector<Item>& items) {
  panel_host::ResourceSet set;
  for (const Item& item : items) set.items.push_back({.type = item.type, .id = item.id, .language = 1033, .data = item.data});
  const std::string bytes = panel_host::res_file_bytes(set);
  return Bytes(bytes.begin(), bytes.end());
}

// ------------------------------------------------------------------- PE

// A small DLL: export, import, resource and relocation tables, one
// section each, as a linker lays them out.
Bytes pe_file(const std::vector<Item>& items, bool plus, uint32_t relocation_block = 12) {
  // The headers occupy 0x400 bytes, which is two file-alignment units, and each section starts on
  // its own 0x1000 page.
  constexpr uint32_t file_align = 0x200, section_align = 0x1000;
  const uint32_t optional_size = plus ? 240 : 224;
  // The position in this array is the section number used everywhere below: 0 exports, 1 imports,
  // 2 resources, 3 relocations.
  const char* names[] = {".edata", ".idata", ".rsrc", ".reloc"};
  constexpr uint32_t count = 4;
  const uint32_t headers = 0x400;

  std::vector<Bytes> data(count);
  // The resource section may pass a page; the relocations follow it.
  uint32_t rvas[count] = {section_align, 2 * section_align, 3 * section_align, 0};
  // Reads from rvas at call time, so the later update to rvas[3] is seen by the header loop.
  auto rva_of = [&](uint32_t s) { return rvas[s]; };

  // .edata: two exports by name, Linkage @1 and ImportTable @2.
  {
    // Layout within the section: a 40-byte directory, the DLL name at 40, padding to 64, two
    // addresses at 64, name pointers at 72, ordinals at 80, and the two names at 84 and 92.
    Bytes& e = data[0];
    const uint32_t base = rva_of(0);
    e.resize(40, 0);
    set32(e, 12, base + 40);  // name
    set32(e, 16, 1);          // ordinal base
    set32(e, 20, 2);
    set32(e, 24, 2);
    set32(e, 28, base + 64);
    set32(e, 32, base + 72);
    set32(e, 36, base + 80);
    const std::string dll = "Zazader_EICAS.gau";
    e.insert(e.end(), dll.begin(), dll.end());
    e.resize(64, 0);
    put32(e, 0x3000);
    put32(e, 0x3010);  // addresses
    put32(e, base + 84);
    put32(e, base + 92);  // names
    put16(e, 0);
    // Ordinals are stored relative to the base of 1 set above, so 0 and 1 stand for @1 and @2.
    put16(e, 1);  // ordinals
    for (const char* n : {"Linkage", "ImportTable"}) {  // at 84 and 92
      for (const char* p = n; *p; ++p) e.push_back(static_cast<uint8_t>(*p));
      e.push_back(0);
    }
  }
  // .idata: KERNEL32.dll, LoadLibraryA by name and one by ordinal.
  {
    Bytes& i = data[1];
    const uint32_t base = rva_of(1);
    // The size of a lookup or thunk entry is 8 bytes for PE32+ and 4 bytes otherwise.
    const uint32_t step = plus ? 8 : 4;
    i.resize(40, 0);  // one descriptor, then the null one
    // Offsets within the section are 64 for lookups, 96 for thunks, 128 for the hint and name, and
    // 160 for the DLL name, and the section is 176 bytes long.
    const uint32_t lookup = base + 64, thunks = base + 96, hint = base + 128, dll = base + 160;
    set32(i, 0, lookup);
    set32(i, 12, dll);
    set32(i, 16, thunks);
    i.resize(160 + 16, 0);
    // Both tables get the same entries: first a pointer to the hint and name, then an import by
    // ordinal with the top bit of the entry set and 7 in its low byte, then a zero entry that ends
    // the table.
    for (uint32_t table : {lookup, thunks}) {
      const uint32_t at = table - base;
      set32(i, at, hint);
      if (plus)
        i[at + step + 7] = 0x80;
      else
        i[at + step + 3] = 0x80;
      i[at + step] = 7;  // ordinal 7
    }
    const std::string name = "LoadLibraryA", kernel = "KERNEL32.dll";
    // The name begins after the 2-byte hint, which stays zero; its terminator comes from the zero
    // fill done by resize.
    for (std::size_t k = 0; k < name.size(); ++k) i[hint - base + 2 + k] = static_cast<uint8_t>(name[k]);
    for (std::size_t k = 0; k < kernel.size(); ++k) i[dll - base + k] = static_cast<uint8_t>(kernel[k]);
  }
  // .rsrc: type -> id -> language 1033 -> data.
  {
    Bytes& r = data[2];
    const uint32_t base = rva_of(2);
    // Collects distinct types in the order first seen, so duplicate types share one directory.
    std::vector<uint32_t> types;
    for (const Item& item : items) {
      bool seen = false;
      for (uint32_t t : types) seen = seen || t == item.type;
      if (!seen) types.push_back(item.type);
    }
    // Appends a 16-byte header plus 8 bytes per entry, sets the low byte of the id-entry count (so
    // fewer than 256 entries), and returns the directory's offset.
    auto directory = [&](uint32_t entries) {
      const std::size_t at = r.size();
      r.resize(at + 16 + 8 * entries, 0);
      r[at + 14] = static_cast<uint8_t>(entries);
      return at;
    };
    const std::size_t root = directory(static_cast<uint32_t>(types.size()));
    std::vector<std::size_t> data_entries;
    for (std::size_t t = 0; t < types.size(); ++t) {
      std::vector<const Item*> of_type;
      for (const Item& item : items)
        if (item.type == types[t]) of_type.push_back(&item);
      const std::size_t names_dir = directory(static_cast<uint32_t>(of_type.size()));
      set32(r, root + 16 + 8 * t, types[t]);
      // The high bit marks an entry that leads to a subdirectory; the offset is measured from the
      // start of the section.
      set32(r, root + 20 + 8 * t, 0x80000000u | static_cast<uint32_t>(names_dir));
      for (std::size_t n = 0; n < of_type.size(); ++n) {
        const std::size_t languages = directory(1);
        set32(r, names_dir + 16 + 8 * n, of_type[n]->id);
        set32(r, names_dir + 20 + 8 * n, 0x80000000u | static_cast<uint32_t>(languages));
        set32(r, languages + 16, 1033);
        // Each data entry takes 16 bytes; its size is set now, and its address is set once the
        // data is placed further down.
        const std::size_t entry = r.size();
        r.resize(entry + 16, 0);
        set32(r, languages + 20, static_cast<uint32_t>(entry));
        set32(r, entry + 4, static_cast<uint32_t>(of_type[n]->data.size()));
        data_entries.push_back(entry);
      }
    }
    // This pass walks the items in the same order as the one above, so k pairs each item with its
    // own data entry.
    std::size_t k = 0;
    for (std::size_t t = 0; t < types.size(); ++t)
      for (const Item& item : items) {
        if (item.type != types[t]) continue;
        pad4(r);
        set32(r, data_entries[k++], base + static_cast<uint32_t>(r.size()));
        r.insert(r.end(), item.data.begin(), item.data.end());
      }
  }
  // Rounds the resource section up to whole pages: 300 bytes puts the relocations at 0x4000, and
  // 5000 bytes puts them at 0x5000.
  rvas[3] = rvas[2] + (static_cast<uint32_t>(data[2].size()) + section_align - 1) / section_align * section_align;
  // .reloc: one page, two HIGHLOW (or DIR64) fixups.
  {
    Bytes& l = data[3];
    // One block for the page at 0x1000; its default size of 12 is the 8-byte header plus two
    // 2-byte entries, and the regression seed passes 0xFFFFFFF0 here instead.
    put32(l, section_align);
    put32(l, relocation_block);
    // Each entry holds the fixup type in its top four bits and a page offset in its low twelve,
    // here 0x10 and 0x20.
    const uint16_t type = plus ? 0xA000 : 0x3000;
    put16(l, type | 0x010);
    put16(l, type | 0x020);
  }

  Bytes b(headers, 0);
  b[0] = 'M';
  b[1] = 'Z';
  // Places the PE signature at 0x80.
  set32(b, 0x3C, 0x80);
  std::size_t at = 0x80;
  for (char c : std::string("PE\0\0", 4)) b[at++] = static_cast<uint8_t>(c);
  const std::size_t coff = at;
  // The machine field, section count and optional header size all depend on plus, so the two seeds
  // differ in these bytes.
  b[coff] = plus ? 0x64 : 0x4C;
  b[coff + 1] = plus ? 0x86 : 0x01;
  b[coff + 2] = count;
  b[coff + 16] = static_cast<uint8_t>(optional_size);
  b[coff + 18] = 0x02;
  b[coff + 19] = 0x21;  // executable, DLL
  const std::size_t opt = coff + 20;
  b[opt] = 0x0B;
  b[opt + 1] = plus ? 0x02 : 0x01;
  // The image base is 64 bits at offset 24 in PE32+, but 32 bits at offset 28 in PE32, which keeps
  // a base-of-data field at 24.
  if (plus) {
    set32(b, opt + 24, 0x10000000);
    set32(b, opt + 28, 0);
  } else {
    set32(b, opt + 28, 0x10000000);
  }
  set32(b, opt + 32, section_align);
  set32(b, opt + 36, file_align);
  // The image size assumes the relocations fit in one page after their RVA.
  set32(b, opt + 56, rvas[3] + section_align);
  set32(b, opt + 60, headers);
  // The count of data directories sits at 92 or 108; directory_of maps the four sections to the
  // export, import, resource and base relocation slots.
  const std::size_t dirs = opt + (plus ? 108 : 92);
  set32(b, dirs, 16);
  const int directory_of[] = {0, 1, 2, 5};
  const std::size_t table = opt + optional_size;
  // File offsets start after the headers and advance by each section's size rounded up to 0x200,
  // the same rounding used when padding below, so header offsets and file contents agree.
  uint32_t raw = headers;
  for (uint32_t s = 0; s < count; ++s) {
    set32(b, dirs + 4 + 8 * directory_of[s], rva_of(s));
    set32(b, dirs + 8 + 8 * directory_of[s], static_cast<uint32_t>(data[s].size()));
    const std::size_t h = table + 40 * s;
    for (std::size_t c = 0; names[s][c] != '\0'; ++c) b[h + c] = static_cast<uint8_t>(names[s][c]);
    const uint32_t raw_size = (static_cast<uint32_t>(data[s].size()) + file_align - 1) / file_align * file_align;
    set32(b, h + 8, static_cast<uint32_t>(data[s].size()));
    set32(b, h + 12, rva_of(s));
    set32(b, h + 16, raw_size);
    set32(b, h + 20, raw);
    set32(b, h + 36, 0x40000040);
    raw += raw_size;
  }
  // Sections are padded and appended in index order, matching the offsets recorded above.
  for (uint32_t s = 0; s < count; ++s) {
    data[s].resize((data[s].size() + file_align - 1) / file_align * file_align, 0);
    b.insert(b.end(), data[s].begin(), data[s].end());
  }
  return b;
}

// ---------------------------------------------------------- display frames

#if ZAZ_DISPLAY_FRAME_SEEDS
// A display frame of width x height whose parts (x, y, w, h) are each a
// PNG file as serve sends it: 8-bit RGB, a gradient.
Bytes display_frame(uint32_t width, uint32_t height, const std::vector<std::array<uint32_t, 4>>& parts) {
  // A header of the frame type byte and three zero bytes, followed by four 32-bit fields: width,
  // height, a fixed value and the part count.
  Bytes b = {panel_host::encoded_frame, 0, 0, 0};
  for (uint32_t v : {width, height, 42u, static_cast<uint32_t>(parts.size())}) put32(b, v);
  for (const auto& [x, y, w, h] : parts) {
    Bytes rgb;
    // A gradient of i*7 truncated to a byte, three bytes per pixel.
    for (uint32_t i = 0; i < w * h * 3; ++i) rgb.push_back(static_cast<uint8_t>(i * 7));
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{w, h, 8, SPNG_COLOR_TYPE_TRUECOLOR, 0, 0, 0};
    spng_set_ihdr(ctx, &ihdr);
    int error = spng_encode_image(ctx, rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    std::size_t size = 0;
    // If encoding fails, no buffer is fetched and size stays 0, so the part header records 0 and
    // no PNG bytes follow.
    auto* png = static_cast<uint8_t*>(error == 0 ? spng_get_png_buffer(ctx, &size, &error) : nullptr);
    spng_ctx_free(ctx);
    for (uint32_t v : {x, y, w, h, static_cast<uint32_t>(size)}) put32(b, v);
    b.insert(b.end(), png, png + size);
    // The PNG bytes have already been copied into the frame before the buffer is freed.
    std::free(png);
  }
  return b;
}
#endif

// ---------------------------------------------------------------- output

void write(const fs::path& dir, const std::string& name, const Bytes& bytes) {
  // Creates the directory on every call; a file of the same name is truncated and overwritten.
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write(const fs::path& dir, const std::string& name, const std::string& text) {
  write(dir, name, Bytes(text.begin(), text.end()));
}

// Reads the whole file; a file that cannot be opened yields an empty buffer.
Bytes read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Seeds stay small: a fuzzer mutates a few kilobytes far better than a
// megabyte of pixels.
constexpr std::size_t small = 2048;

// Variables use hex and decimal keys with values such as nan, inf and 1e308, and timelines have
// fractional and integer times.
const char* scenario_texts[] = {
    "title = \"Cruise\"\ndescription = \"FL350\"\n[variables]\n0x301 = 1.0\n0x3D = 250.0\n64 = 16384\n",
    "[variables]\n0x301 = 1\n0x3D = nan\n0x40 = inf\n0x74 = -inf\n0x3F = 1e308\n",
    ("title = \"Climb\"\n[variables]\n0x301 = 1.0\n\n[[timeline]]\nt = 0.0\n0x3D = 120.0\n\n"
     "[[timeline]]\nt = 10.5\n0x3D = 280.0\n0x40 = 16000\n\n[[timeline]]\nt = 20\n0x3D = nan\n"),
    "[[timeline]]\nt = 0\n0x14C = 0\n[[timeline]]\nt = 5\n0x14C = 16384\n",
};

}  // namespace

// ------------------------------------------------------------ gauge runner

// A child's description of six elements, one of each kind, and a state.
Bytes runner_seed() {
  using panel_host::wire::Writer;
  // Every one of the six elements carries the same common fields followed by a tail specific to
  // its kind; kind 0 has no tail.
  Writer hello(panel_host::wire::hello);
  hello.str("Gauge").str("Tooltip").u32(6);
  for (uint32_t kind = 0; kind < 6; ++kind) {
    hello.u32(kind).u32(0x100 + kind).i32(10).i32(20).i32(1).i32(2).u32(0x83).u32(0).u32(1).u32(0x3D);
    switch (kind) {
      case 1: hello.u8(1).u8(1).u32(2).u32(2).i32(0).i32(0).f64(0).f64(0).i32(5).i32(5).f64(100).f64(0); break;
      case 2: hello.u8(1).u32(40).u32(12).u32(0xFFFFFF).u32(0).u32(0).str(std::string(32, 'Q')).u32(400).u32(1); break;
      case 3: hello.u8(1).u8(0).f64(1).f64(0); break;
      case 4: hello.u8(1).u32(3).u32(2); break;
      case 5: hello.u8(0).u8(1).f64(0).f64(0).f64(0).f64(2700); break;
      default: break;
    }
  }
  // The state has one entry per element, and only kind 2 adds a text; the trailing pair follows
  // the six entries.
  Writer state(panel_host::wire::state);
  state.u32(6);
  for (uint32_t kind = 0; kind < 6; ++kind) {
    state.u32(0x87).f64(1.5).f64(-0.0).f64(2700);
    if (kind == 2) state.str("250");
  }
  state.u32(1).u32(0x3D);
  // Drops the first four bytes of each packet and writes the description length first, matching
  // the split that runner_fuzz reads.
  const std::string h = hello.packet().substr(4), s = state.packet().substr(4);
  Bytes b;
  put32(b, static_cast<uint32_t>(h.size()));
  b.insert(b.end(), h.begin(), h.end());
  b.insert(b.end(), s.begin(), s.end());
  return b;
}

int main(int argc, char** argv) {
  // Exits with 2 and writes nothing when no output directory is given.
  if (argc < 2) {
    std::fprintf(stderr, "usage: fuzz-seeds OUT_DIR [FILE.res | FILE.gau | FILE.toml]...\n");
    return 2;
  }
  const fs::path out = argv[1];

  // The built-in bitmaps cover depths 1, 4, 8, 16, 24 and 32, along with top-down rows, run-length
  // data, masks and the short core header.
  std::vector<Bytes> bitmaps = {dib(2, 2, 8), dib(3, -2, 24), dib(5, 1, 1), dib(4, 4, 4), dib(2, 2, 16, 3),
                                dib(1, 1, 32), dib(2, 1, 8, 1), core_dib()};
  std::vector<Bytes> versions = {version_record()};
  std::vector<Item> items = {{panel_host::rt_bitmap, 0x100, bitmaps[0]},
                             {panel_host::rt_bitmap, 0x101, bitmaps[1]},
                             {panel_host::rt_version, 1, versions[0]}};
  // The counter makes each stem unique, so files of the same name from the same directory do not
  // overwrite one another; for example build/x/Foo.res as the first file gives "x-Foo-0".
  int n = 0;
  for (int i = 2; i < argc; ++i) {
    const fs::path file = argv[i];
    const std::string kind = file.extension().string();
    const std::string stem =
        file.parent_path().filename().string() + "-" + file.stem().string() + "-" + std::to_string(n++);
    // Scenario files are copied verbatim and never parsed.
    if (kind == ".toml") {
      write(out / "scenario", stem, read(file));
      continue;
    }
    try {
      const Bytes bytes = read(file);
      // Anything other than .res, including .gau, is read as a PE file.
      const panel_host::ResourceSet set =
          kind == ".res" ? panel_host::parse_res(bytes) : panel_host::read_pe_resources(bytes);
      std::vector<Item> kept;
      for (const panel_host::Resource& r : set.items) {
        // Resources over 2048 bytes are dropped entirely; smaller bitmaps and version records are
        // all collected, but only the first six small resources go into the rebuilt files.
        if (r.data.size() > small) continue;
        if (r.type == panel_host::rt_bitmap) bitmaps.push_back(r.data);
        if (r.type == panel_host::rt_version) versions.push_back(r.data);
        if (kept.size() < 6) kept.push_back({r.type, r.id, r.data});
      }
      write(out / "res", stem + ".res", res_file(kept));
      write(out / "pe", stem + ".gau", pe_file(kept, false));
    } catch (const panel_host::FormatError& e) {
      std::fprintf(stderr, "fuzz-seeds: skipping %s: %s\n", file.c_str(), e.what());
    }
  }

  write(out / "runner", "six-kinds", runner_seed());
  write(out / "res", "own.res", res_file(items));
  write(out / "pe", "own32.gau", pe_file(items, false));
  write(out / "pe", "own64.gau", pe_file(items, true));
  // Found by fuzzing: a relocation block claiming nearly 4 GiB.
  write(out / "pe", "regression-relocation-block.gau", pe_file(items, false, 0xFFFFFFF0));
  // At most 40 bitmaps are written, however many the input files supplied.
  for (std::size_t i = 0; i < bitmaps.size() && i < 40; ++i) write(out / "bitmap", std::to_string(i), bitmaps[i]);
  for (std::size_t i = 0; i < versions.size(); ++i) write(out / "version", std::to_string(i), versions[i]);
  for (std::size_t i = 0; i < std::size(scenario_texts); ++i)
    write(out / "scenario", "own-" + std::to_string(i) + ".toml", std::string(scenario_texts[i]));
  // Found by fuzzing: a non-ASCII character where a key belongs reaches a
  // point toml++ 3.3 declares unreachable (its whitespace table has gaps).
  write(out / "scenario", "regression-non-ascii-key.toml", std::string("[variables]\n\xC3\xA9 = 1\n"));
  write(out / "scenario", "regression-non-ascii-after-value.toml", std::string("title = \"x\" \xCD\x87\n"));

  // The structured fuzzers read their input as a stream of choices; random
  // streams of a few lengths start them off across all of them.
  std::mt19937_64 random(0x5A5A);
  // Four targets with eight lengths and four copies each, less the three lengths above 256 for
  // format, gives 116 files.
  for (const char* target : {"eicas", "airspeed", "backup_airspeed", "format"}) {
    for (std::size_t length : {8, 32, 64, 128, 256, 512, 1024, 4096}) {
      if (std::string(target) == "format" && length > 256) continue;
      for (int copy = 0; copy < 4; ++copy) {
        Bytes b(length);
        for (uint8_t& byte : b) byte = static_cast<uint8_t>(random());
        write(out / target, std::to_string(length) + "-" + std::to_string(copy), b);
      }
    }
  }
#if ZAZ_DISPLAY_FRAME_SEEDS
  // A frame with one part covering the whole canvas, one with two parts, and an empty 0 by 0 frame
  // with no parts.
  write(out / "display_frame", "whole", display_frame(12, 8, {{0, 0, 12, 8}}));
  write(out / "display_frame", "two-parts", display_frame(40, 30, {{0, 0, 40, 16}, {5, 16, 9, 14}}));
  write(out / "display_frame", "gone", display_frame(0, 0, {}));
#endif
  return 0;
}
