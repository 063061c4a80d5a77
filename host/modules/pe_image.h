// A PE32/PE32+ file as the Windows loader sees it: headers, sections, the
// export and import tables and the base relocations. Reads untrusted bytes;
// anything malformed is a FormatError. The resource reader walks the same
// headers.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "bytes.h"

namespace panel_host {

// Whether the bytes open as every PE file does, with the DOS header's "MZ".
inline bool has_mz_header(std::span<const uint8_t> b) { return b.size() >= 2 && b[0] == 'M' && b[1] == 'Z'; }

struct PeSection {
  std::string name;
  uint32_t rva = 0, virtual_size = 0, file_offset = 0, file_size = 0;
};

struct PeExport {
  std::string name;  // empty for an export by ordinal only
  uint32_t ordinal = 0;
  uint32_t rva = 0;
};

struct PeImport {
  std::string library;
  std::vector<std::string> functions;  // "#N" for an import by ordinal
};

struct PeDirectory {
  uint32_t rva = 0, size = 0;
};

// What the headers of a PE32 or PE32+ file say. Every field and every
// section's file data lies inside the file.
struct PeHeaders {
  uint16_t machine = 0, characteristics = 0;
  bool pe32_plus = false;
  uint64_t image_base = 0;
  uint32_t image_size = 0;
  std::vector<PeSection> sections;
  std::vector<PeDirectory> directories;
};

// Throws FormatError saying which header is missing, cut or out of place.
PeHeaders read_pe_headers(std::span<const uint8_t> file);

class PeImage {
 public:
  explicit PeImage(std::vector<uint8_t> file);

  uint16_t machine() const { return headers_.machine; }
  uint16_t characteristics() const { return headers_.characteristics; }
  bool is_dll() const { return (headers_.characteristics & 0x2000) != 0; }
  bool pe32_plus() const { return headers_.pe32_plus; }
  uint64_t image_base() const { return headers_.image_base; }
  const std::vector<PeSection>& sections() const { return headers_.sections; }

  // The export directory's own name (the DLL name it was linked as).
  std::string export_name() const;
  std::vector<PeExport> exports() const;
  std::vector<PeImport> imports() const;
  // The RVAs the loader fixes up when it moves the image.
  std::set<uint32_t> relocated_rvas() const;

  // Bytes of the image at an RVA, as loaded (zero past a section's file data).
  std::vector<uint8_t> read(uint32_t rva, uint32_t length) const;
  uint32_t read32(uint32_t rva) const;
  std::string read_string(uint32_t rva, uint32_t limit = 4096) const;
  // An address stored in the image (a virtual address) as an RVA.
  std::optional<uint32_t> rva_of_address(uint64_t address) const;

 private:
  std::optional<uint64_t> offset_of(uint32_t rva) const;
  const PeSection* section_of(uint32_t rva) const;
  // The directory's place in the image, or null when the image has none.
  const PeDirectory* directory(std::size_t index) const;

  std::vector<uint8_t> file_;
  PeHeaders headers_;
};

}  // namespace panel_host
