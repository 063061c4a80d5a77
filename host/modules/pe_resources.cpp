#include "pe_resources.h"

#include <algorithm>
#include <set>

#include "pe_image.h"

namespace panel_host {

using namespace untrusted;

namespace {

// The file offset of the image bytes [rva, rva + length), when a section
// holds all of them in the file.
std::optional<uint64_t> file_offset(const std::vector<PeSection>& sections, uint64_t rva, uint64_t length) {
  for (const PeSection& s : sections) {
    // Only the part that is both mapped and backed by the file counts:
    // bytes past the raw data are zeros the loader makes up.
    const uint64_t mapped = s.virtual_size ? s.virtual_size : s.file_size;
    const uint64_t backed = std::min<uint64_t>(mapped, s.file_size);
    if (rva >= s.rva && fits(backed, rva - s.rva, length)) return uint64_t{s.file_offset} + (rva - s.rva);
  }
  return std::nullopt;
}

// The type → name → language tree of a resource section. Its depth is
// fixed, so walking it needs no recursion guard beyond refusing to enter
// any directory twice, which also stops loops and shared subtrees that
// could multiply the work.
class ResourceWalk {
 public:
  ResourceWalk(Bytes file, const std::vector<PeSection>& sections, Bytes section)
      : file_(file), sections_(sections), rsrc_(section) {}

  ResourceSet run() {
    directory(0, 0, Resource{});
    return std::move(out_);
  }

 private:
  void directory(uint32_t offset, int level, const Resource& path) {
    if (!seen_.insert(offset).second) fail("resource directory loop at offset " + hex(offset));
    if (!fits(rsrc_.size(), offset, 16))
      fail("resource directory at offset " + hex(offset) + " lies outside the resource section");
    const uint64_t count = uint64_t{le16(rsrc_, offset + 12)} + le16(rsrc_, offset + 14);
    if (!fits(rsrc_.size(), offset + 16, count * 8))
      fail("resource directory at offset " + hex(offset) + " has more entries than the section holds");

    for (uint64_t i = 0; i < count; ++i) {
      const uint64_t entry = offset + 16 + 8 * i;
      const uint32_t key = le32(rsrc_, entry);
      const uint32_t target = le32(rsrc_, entry + 4);
      const std::string where = "resource entry at offset " + hex(entry);

      Resource item = path;
      const bool named = key & 0x80000000u;
      if (level == 2 && (named || key > 0xFFFF)) fail(where + ": a language must be a 16-bit number");
      std::string text;
      if (named) text = name_at(key & 0x7FFFFFFFu, where);
      const bool subdirectory = target & 0x80000000u;

      if (level == 0) {
        item.type = named ? 0 : key;
        item.type_name = text;
      } else if (level == 1) {
        item.id = named ? 0 : key;
        item.name = text;
      } else {
        item.language = static_cast<uint16_t>(key);
      }

      if (level < 2) {
        if (!subdirectory) fail(where + ": points at data where a directory belongs");
        directory(target & 0x7FFFFFFFu, level + 1, item);
      } else {
        if (subdirectory) fail(where + ": a language entry points at another directory");
        data(target, where, item);
      }
    }
  }

  std::string name_at(uint32_t offset, const std::string& where) {
    if (!fits(rsrc_.size(), offset, 2)) fail(where + ": its name lies outside the resource section");
    const uint16_t length = le16(rsrc_, offset);
    if (!fits(rsrc_.size(), offset + 2, uint64_t{length} * 2))
      fail(where + ": its name runs past the resource section");
    if (length == 0) fail(where + ": its name is empty");
    return utf8_of_utf16(rsrc_, offset + 2, length);
  }

  void data(uint32_t offset, const std::string& where, Resource& item) {
    if (!fits(rsrc_.size(), offset, 16))
      fail(where + ": its data record lies outside the resource section");
    const uint32_t rva = le32(rsrc_, offset);
    const uint32_t size = le32(rsrc_, offset + 4);
    const auto at = file_offset(sections_, rva, size);
    if (!at)
      fail(where + ": its data (" + std::to_string(size) + " bytes at RVA " + hex(rva) +
           ") lies outside the file");
    // Honest entries don't overlap, so together they fit in the file; this
    // bounds what a hostile one can make us copy.
    total_ += size;
    if (total_ > file_.size()) fail("resource data entries claim more bytes than the file holds");
    item.data.assign(file_.begin() + static_cast<std::ptrdiff_t>(*at),
                     file_.begin() + static_cast<std::ptrdiff_t>(*at + size));
    out_.items.push_back(std::move(item));
  }

  Bytes file_;
  const std::vector<PeSection>& sections_;
  Bytes rsrc_;
  std::set<uint32_t> seen_;
  uint64_t total_ = 0;
  ResourceSet out_;
};

}  // namespace

ResourceSet read_pe_resources(Bytes file) {
  const PeHeaders pe = read_pe_headers(file);
  constexpr uint32_t resource_directory = 2;
  if (pe.directories.size() <= resource_directory) return {};
  const auto [rva, size] = pe.directories[resource_directory];
  if (rva == 0 && size == 0) return {};
  const auto at = file_offset(pe.sections, rva, size);
  if (!at) fail("resource directory points outside the file");
  if (size < 16) fail("resource directory is too small to hold its root");
  return ResourceWalk(file, pe.sections, file.subspan(*at, size)).run();
}

}  // namespace panel_host
