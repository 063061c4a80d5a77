// The gauge modules as Windows itself handles them: loaded with
// LoadLibraryA (moved, too, when their address is taken), driven
// through their life cycle against kernel32, the sound library's references
// as GetModuleHandleA sees them, the bitmaps through FindResource and GDI,
// and the version record through GetFileVersionInfo. Where panel-host has a
// reader of its own for the same bytes, the two must agree.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "gauge_driver.h"
#include "module_file.h"
#include "pe_image.h"
#include "resources.h"

namespace {

struct Module {
  const char* name;
  const char* description;  // the version record's FileDescription
};

const Module modules[] = {
    {"Zazader_BckupAirspeed", "Bckup KTS"},
    {"Zazader_Airspeed", "KTS"},
    {"Zazader_EICAS", "Eicas"},
};

std::string parent_of(const std::string& path) { return path.substr(0, path.find_last_of("\\/")); }

// The modules are ../modules from this program, as from panel-host.
const std::string& module_dir() {
  static const std::string dir = [] {
    char self[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
    return parent_of(parent_of(std::string(self, n))) + "\\modules";
  }();
  return dir;
}

std::string module_path(const char* name) { return module_dir() + "\\" + name + ".gau"; }
std::string sound_path() { return module_dir() + "\\VorudAdizi.dll"; }

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// ------------------------------------------------------- sound library

bool sound_loaded() { return GetModuleHandleA("VorudAdizi") != nullptr; }

// The stand-in's TerminateSounds calls since it was last loaded.
int terminate_count() {
  const HMODULE h = GetModuleHandleA("VorudAdizi");
  if (h == nullptr) return -1;
  using Count = int(WINAPI*)();
  const auto count = reinterpret_cast<Count>(reinterpret_cast<void*>(GetProcAddress(h, "StandInTerminateCount")));
  return count != nullptr ? count() : -1;
}

// The tests run from a directory without the library, so a bare
// LoadLibraryA("VorudAdizi") finds it only through the DLL directory.
void sound_findable(bool findable) { SetDllDirectoryA(findable ? module_dir().c_str() : ""); }

// ------------------------------------------------------------ a gauge

class Gauge {
 public:
  explicit Gauge(const std::string& path) {
    handle_ = LoadLibraryA(path.c_str());
    if (handle_ == nullptr) {
      error_ = "LoadLibraryA(" + path + ") failed: Windows error " + std::to_string(GetLastError());
      return;
    }
    linkage_ = reinterpret_cast<host::LinkageRecord*>(GetProcAddress(handle_, "Linkage"));
    import_table_ = reinterpret_cast<host::ImportTableRecord*>(GetProcAddress(handle_, "ImportTable"));
    try {
      driver_ = std::make_unique<panel_host::GaugeDriver>(linkage_, import_table_, variables_);
    } catch (const std::exception& e) {
      error_ = path + ": " + e.what();
    }
  }
  ~Gauge() {
    driver_.reset();
    if (handle_ != nullptr) FreeLibrary(handle_);
  }
  Gauge(const Gauge&) = delete;
  Gauge& operator=(const Gauge&) = delete;

  bool ok() const { return driver_ != nullptr; }
  const std::string& error() const { return error_; }
  HMODULE handle() const { return handle_; }
  host::LinkageRecord* linkage() const { return linkage_; }
  panel_host::GaugeDriver& driver() { return *driver_; }
  panel_host::VariableStore& variables() { return variables_; }

 private:
  std::string error_;
  HMODULE handle_ = nullptr;
  host::LinkageRecord* linkage_ = nullptr;
  host::ImportTableRecord* import_table_ = nullptr;
  panel_host::VariableStore variables_;
  std::unique_ptr<panel_host::GaugeDriver> driver_;
};

#define ASSERT_LOADED(g) ASSERT_TRUE((g).ok()) << (g).error()

// The bitmap ids the chain draws from: `first` those every element needs
// (a moving image its picture and the window after it, an icon its first
// state), `any` with every further icon state.
struct NamedBitmaps {
  std::set<uint32_t> first, any;
};

NamedBitmaps bitmaps_named(panel_host::GaugeDriver& driver) {
  NamedBitmaps ids;
  for (const auto& s : driver.elements()) {
    const host::ElementHeader& e = *s.record;
    if (e.kind == host::ElementKind::string) continue;
    ids.first.insert(e.bitmap_id);
    if (e.kind == host::ElementKind::moving_image) ids.first.insert(e.bitmap_id + 1);
    if (e.kind == host::ElementKind::icon)
      for (uint32_t i = 1; i < reinterpret_cast<const host::IconElement&>(e).states; ++i)
        ids.any.insert(e.bitmap_id + i);
  }
  ids.any.insert(ids.first.begin(), ids.first.end());
  return ids;
}

// What the host saw in the last cycle, exactly (doubles by their bits).
using Snapshot = std::vector<std::tuple<uint32_t, uint64_t, uint64_t, uint64_t, std::string>>;

Snapshot powered_cycles(Gauge& g) {
  g.variables().set(0x301, 1);
  g.variables().set(0x3D, 250.5);
  g.variables().set(0x40, 16384);
  g.variables().set(0x272, 87.25);
  g.driver().create();
  for (int i = 0; i < 3; ++i) g.driver().cycle();
  Snapshot out;
  for (const auto& s : g.driver().elements())
    out.emplace_back(s.record->image_flags, std::bit_cast<uint64_t>(s.value), std::bit_cast<uint64_t>(s.value_x),
                     std::bit_cast<uint64_t>(s.value_y), s.text != nullptr ? s.text : "");
  g.driver().destroy();
  return out;
}

// ------------------------------------------------------------ fixtures

// The module after `m` in the table, round: each module has another to
// share the sound library with, or to stand in as a decoy.
const Module& next_after(const Module& m) {
  for (std::size_t i = 0; i < std::size(modules); ++i)
    if (std::string(modules[i].name) == m.name) return modules[(i + 1) % std::size(modules)];
  return modules[0];
}

// Each case starts with the sound library findable and not loaded. One
// that leaves it loaded fails, and the leaked references are dropped so
// the next case starts clean.
class EachModule : public ::testing::TestWithParam<Module> {
 protected:
  void SetUp() override {
    sound_findable(true);
    ASSERT_FALSE(sound_loaded()) << "the sound library is loaded before the case starts";
  }
  void TearDown() override {
    EXPECT_FALSE(sound_loaded()) << "the case left the sound library loaded";
    for (int i = 0; i < 64 && sound_loaded(); ++i) FreeLibrary(GetModuleHandleA("VorudAdizi"));
    sound_findable(true);
  }
};

// Two gauges sharing one sound library: the parameter and the one after it.
class TwoModules : public EachModule {};

// ---------------------------------------------------------------- loader

TEST_P(EachModule, ExportsItsRecordsByNameAndByOrdinal) {
  const Module& m = GetParam();
  Gauge g(module_path(m.name));
  ASSERT_LOADED(g);
  EXPECT_TRUE(reinterpret_cast<void*>(GetProcAddress(g.handle(), MAKEINTRESOURCEA(1))) == g.linkage());
  EXPECT_TRUE(reinterpret_cast<void*>(GetProcAddress(g.handle(), MAKEINTRESOURCEA(2))) ==
              reinterpret_cast<void*>(GetProcAddress(g.handle(), "ImportTable")));
  EXPECT_TRUE(GetProcAddress(g.handle(), MAKEINTRESOURCEA(3)) == nullptr);
  EXPECT_EQ(g.driver().name(), std::string(m.name));
  // Loading the module binds nothing: the sound library waits for the
  // gauge to be created.
  EXPECT_FALSE(sound_loaded());
}

// Nothing mapped anywhere in [base, base + size).
bool range_free(uintptr_t base, uint32_t size) {
  MEMORY_BASIC_INFORMATION info{};
  for (uintptr_t at = base; at < base + size; at = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize)
    if (VirtualQuery(reinterpret_cast<void*>(at), &info, sizeof info) == 0 || info.State != MEM_FREE) return false;
  return true;
}

// With the address it loaded at taken, the loader must apply every base
// relocation: the records then point into the moved image and the gauge
// does exactly what it did there. (Under Wine the standby dial's preferred
// range holds Wine's own win32u.dll, so even its first load is moved.)
TEST_P(EachModule, MovedImageBehavesAsTheUnmovedOne) {
  const std::string path = module_path(GetParam().name);

  // Where the file asks to be loaded, by Windows' own header layout.
  const std::vector<uint8_t> bytes = file_bytes(path);
  ASSERT_GT(bytes.size(), sizeof(IMAGE_DOS_HEADER));
  const LONG nt_at = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data())->e_lfanew;
  ASSERT_TRUE(nt_at > 0 && static_cast<size_t>(nt_at) + sizeof(IMAGE_NT_HEADERS) <= bytes.size());
  const auto& optional = reinterpret_cast<const IMAGE_NT_HEADERS*>(bytes.data() + nt_at)->OptionalHeader;
  ASSERT_EQ(optional.Magic, IMAGE_NT_OPTIONAL_HDR_MAGIC) << "not a module for this machine";
  const uintptr_t preferred_base = optional.ImageBase;
  const uint32_t image_size = optional.SizeOfImage;
  EXPECT_EQ(panel_host::PeImage(bytes).image_base(), preferred_base)
      << "panel-host's PE reader misreads the image base";

  const bool preferred_free = range_free(preferred_base, image_size);
  uintptr_t first_base = 0;
  Snapshot unmoved;
  {
    Gauge g(path);
    ASSERT_LOADED(g);
    first_base = reinterpret_cast<uintptr_t>(g.handle());
    unmoved = powered_cycles(g);
  }
  if (preferred_free) {
    EXPECT_EQ(first_base, preferred_base) << "the loader moved a module whose place was free";
  }

  void* const first = reinterpret_cast<void*>(first_base);
  void* const taken = VirtualAlloc(first, image_size, MEM_RESERVE, PAGE_NOACCESS);
  ASSERT_EQ(taken, first) << "could not reserve " << image_size << " bytes at " << first << ": Windows error "
                          << GetLastError();
  Gauge g(path);
  VirtualFree(taken, 0, MEM_RELEASE);
  ASSERT_LOADED(g);

  const auto base = reinterpret_cast<uintptr_t>(g.handle());
  ASSERT_NE(base, first_base) << "the loader did not move the module";
  const auto inside = [&](const void* p) {
    const auto a = reinterpret_cast<uintptr_t>(p);
    return a >= base && a - base < image_size;
  };
  host::GaugeHeader& header = g.driver().header();
  EXPECT_TRUE(inside(&header));
  EXPECT_TRUE(inside(header.name));
  EXPECT_TRUE(inside(header.mouse_list));
  EXPECT_TRUE(inside(reinterpret_cast<const void*>(header.service_callback)));
  for (const auto& s : g.driver().elements()) {
    EXPECT_TRUE(inside(s.record));
    EXPECT_EQ(s.record->gauge, &header);
    EXPECT_TRUE(inside(s.record->failures));
  }
  EXPECT_TRUE(powered_cycles(g) == unmoved) << "the moved gauge's elements differ";
}

// panel-host given a bare file name means the file in the current
// directory, not one the DLL search path turns up first.
TEST_P(EachModule, HostOpensTheFileItIsGiven) {
  const Module& m = GetParam();
  const Module& decoy = next_after(m);
  char temp[MAX_PATH];
  ASSERT_TRUE(GetTempPathA(MAX_PATH, temp) != 0);
  const std::string decoy_dir = std::string(temp) + "zaz-decoy";
  CreateDirectoryA(decoy_dir.c_str(), nullptr);
  const std::string decoy_file = decoy_dir + "\\" + m.name + ".gau";
  ASSERT_TRUE(CopyFileA(module_path(decoy.name).c_str(), decoy_file.c_str(), FALSE));
  char previous[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, previous);
  SetCurrentDirectoryA(module_dir().c_str());
  SetDllDirectoryA(decoy_dir.c_str());
  std::string opened;
  try {
    const panel_host::ModuleFile file(std::string(m.name) + ".gau");
    opened = file.linkage()->gauges[0]->name;
  } catch (const std::exception& e) {
    opened = e.what();
  }
  SetDllDirectoryA(module_dir().c_str());
  SetCurrentDirectoryA(previous);
  DeleteFileA(decoy_file.c_str());
  RemoveDirectoryA(decoy_dir.c_str());
  EXPECT_EQ(opened, std::string(m.name)) << "panel-host loaded " << decoy.name << " from the DLL search path";
}

// ------------------------------------------------------- sound library

TEST_P(EachModule, TakesTheSoundLibraryAtCreateAndGivesItBackAtKill) {
  const Module& m = GetParam();
  Gauge g(module_path(m.name));
  ASSERT_LOADED(g);
  g.driver().create();
  EXPECT_TRUE(sound_loaded()) << "pre-initialize did not load it";
  g.driver().cycle();
  g.driver().cycle();
  EXPECT_TRUE(sound_loaded());
  g.driver().destroy();
  EXPECT_FALSE(sound_loaded()) << "the gauge kept its reference after pre-kill";
}

TEST_P(EachModule, LeavesTheReferenceSomeoneElseHolds) {
  const Module& m = GetParam();
  const HMODULE own = LoadLibraryA(sound_path().c_str());
  ASSERT_TRUE(own != nullptr);
  {
    Gauge g(module_path(m.name));
    ASSERT_LOADED(g);
    g.driver().create();
    g.driver().cycle();
    const int before = terminate_count();
    g.driver().destroy();
    ASSERT_TRUE(sound_loaded()) << "the gauge released a reference it did not take";
    EXPECT_EQ(terminate_count(), before + 1) << "pre-kill did not terminate the sounds";
  }
  EXPECT_TRUE(sound_loaded()) << "unloading the module released the host's reference";
  FreeLibrary(own);
  EXPECT_FALSE(sound_loaded());
}

// Missing at create, loaded by someone else later: the gauge finds it
// through GetModuleHandleA, uses it, and leaves that reference alone.
TEST_P(EachModule, BorrowsALibraryLoadedAfterCreate) {
  const Module& m = GetParam();
  sound_findable(false);
  Gauge g(module_path(m.name));
  ASSERT_LOADED(g);
  g.driver().create();
  g.driver().cycle();
  EXPECT_FALSE(sound_loaded());
  const HMODULE own = LoadLibraryA(sound_path().c_str());
  ASSERT_TRUE(own != nullptr);
  g.driver().cycle();
  g.driver().destroy();
  EXPECT_TRUE(sound_loaded()) << "the gauge released the reference it borrowed";
  EXPECT_EQ(terminate_count(), 1) << "pre-kill did not terminate the sounds";
  FreeLibrary(own);
  EXPECT_FALSE(sound_loaded());
}

// ------------------------------------------------------------- resources

TEST_P(EachModule, BitmapsLoadThroughTheResourceCallsAndGdi) {
  const Module& m = GetParam();
  const std::string path = module_path(m.name);
  Gauge g(path);
  ASSERT_LOADED(g);
  const auto in_file = panel_host::read_pe_resources(file_bytes(path));
  const NamedBitmaps named = bitmaps_named(g.driver());
  std::set<uint32_t> carried;
  for (const auto& r : in_file.items)
    if (r.type == panel_host::rt_bitmap) carried.insert(r.id);
  EXPECT_TRUE(std::includes(carried.begin(), carried.end(), named.first.begin(), named.first.end()))
      << "the chain draws from a bitmap the module lacks";
  EXPECT_TRUE(std::includes(named.any.begin(), named.any.end(), carried.begin(), carried.end()))
      << "the module carries a bitmap its chain never draws";

  for (const uint32_t id : carried) {
    char what[32];
    std::snprintf(what, sizeof what, "bitmap 0x%04x", id);
    SCOPED_TRACE(what);
    const HRSRC found = FindResourceExA(g.handle(), MAKEINTRESOURCEA(2), MAKEINTRESOURCEA(id),
                                        MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    ASSERT_TRUE(found != nullptr) << "not found in language 1033";
    EXPECT_TRUE(FindResourceA(g.handle(), MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2)) == found);
    const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(g.handle(), found)));
    ASSERT_TRUE(bytes != nullptr);
    const panel_host::Resource* want = in_file.find(panel_host::rt_bitmap, id);
    ASSERT_TRUE(want != nullptr) << "panel-host does not find it in the file";
    ASSERT_EQ(SizeofResource(g.handle(), found), want->data.size());
    EXPECT_TRUE(std::equal(want->data.begin(), want->data.end(), bytes)) << "the loaded bytes differ from the file's";

    const auto info = panel_host::bitmap_info(want->data);
    ASSERT_TRUE(info.has_value());
    const auto picture =
        static_cast<HBITMAP>(LoadImageA(g.handle(), MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    ASSERT_TRUE(picture != nullptr) << "GDI cannot decode it";
    BITMAP bm{};
    const int got = GetObjectA(picture, sizeof bm, &bm);
    DeleteObject(picture);
    ASSERT_TRUE(got != 0);
    EXPECT_EQ(bm.bmWidth, info->width);
    EXPECT_EQ(bm.bmHeight, info->height);
    EXPECT_EQ(bm.bmBitsPixel, info->bits);
  }
}

using ResourceKey = std::tuple<uint32_t, uint32_t, uint16_t, std::vector<uint8_t>>;

std::vector<ResourceKey> bitmaps_and_versions(const panel_host::ResourceSet& set) {
  std::vector<ResourceKey> out;
  for (const auto& r : set.items)
    if (r.type == panel_host::rt_bitmap || r.type == panel_host::rt_version)
      out.emplace_back(r.type, r.id, r.language, r.data);
  std::sort(out.begin(), out.end());
  return out;
}

// panel-host's reader for a loaded module (EnumResourceNames and the
// rest) against its reader for the file.
TEST_P(EachModule, HostReadsTheLoadedModuleAsItReadsTheFile) {
  const Module& m = GetParam();
  const std::string path = module_path(m.name);
  Gauge g(path);
  ASSERT_LOADED(g);
  const auto from_file = bitmaps_and_versions(panel_host::read_pe_resources(file_bytes(path)));
  const auto from_handle = bitmaps_and_versions(panel_host::resources_from_handle(g.handle()));
  ASSERT_FALSE(from_file.empty());
  EXPECT_EQ(from_handle.size(), from_file.size());
  EXPECT_TRUE(from_handle == from_file) << "the resources read through the handle differ from the file's";
}

std::string query_string(const std::vector<char>& block, const std::string& path) {
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(block.data(), path.c_str(), &value, &length) || value == nullptr) return "(none)";
  return static_cast<const char*>(value);
}

TEST_P(EachModule, VersionRecordThroughGetFileVersionInfo) {
  const Module& m = GetParam();
  const std::string path = module_path(m.name);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  ASSERT_TRUE(size != 0) << "no version record";
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));

  const panel_host::Resource* record = nullptr;
  const auto in_file = panel_host::read_pe_resources(file_bytes(path));
  for (const auto& r : in_file.items)
    if (r.type == panel_host::rt_version) record = &r;
  ASSERT_TRUE(record != nullptr) << "panel-host finds no version record in the file";
  const auto want = panel_host::parse_version(record->data);

  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_TRUE(std::make_tuple(fixed->dwFileVersionMS, fixed->dwFileVersionLS, fixed->dwProductVersionMS,
                              fixed->dwProductVersionLS, fixed->dwFileFlagsMask, fixed->dwFileFlags, fixed->dwFileOS,
                              fixed->dwFileType, fixed->dwFileSubtype) ==
              std::make_tuple(want.file_version_ms, want.file_version_ls, want.product_version_ms,
                              want.product_version_ls, want.flags_mask, want.flags, want.os, want.file_type,
                              want.file_subtype))
      << "the fixed part differs from panel-host's reading";

  ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length));
  std::vector<std::pair<uint16_t, uint16_t>> translations;
  for (UINT i = 0; i + 4 <= length; i += 4) {
    const auto* w = static_cast<const WORD*>(value) + i / 2;
    translations.emplace_back(w[0], w[1]);
  }
  EXPECT_TRUE(translations == want.translations) << "the translations differ from panel-host's reading";
  ASSERT_EQ(translations.size(), 1u);
  EXPECT_EQ(translations[0].first, 0x0409);
  EXPECT_EQ(translations[0].second, 0x04B0);

  // Every string, under the table the translation names.
  char table[32];
  std::snprintf(table, sizeof table, "\\StringFileInfo\\%04x%04x\\", translations[0].first, translations[0].second);
  ASSERT_FALSE(want.strings.empty());
  for (const auto& [key, text] : want.strings) EXPECT_EQ(query_string(block, table + key), text) << key;
  EXPECT_EQ(query_string(block, table + std::string("FileDescription")), std::string(m.description));
}

// ------------------------------------------- one library, two gauges

TEST_P(TwoModules, FirstKillLeavesTheSecondItsReference) {
  const Module& first = GetParam();
  const Module& second = next_after(first);
  Gauge a(module_path(first.name));
  Gauge b(module_path(second.name));
  ASSERT_LOADED(a);
  ASSERT_LOADED(b);
  a.driver().create();
  b.driver().create();
  a.driver().cycle();
  b.driver().cycle();
  a.driver().destroy();
  ASSERT_TRUE(sound_loaded()) << first.name << " released " << second.name << "'s reference";
  EXPECT_EQ(terminate_count(), 1);
  b.driver().cycle();
  b.driver().destroy();
  EXPECT_FALSE(sound_loaded()) << second.name << " kept its reference after pre-kill";
}

// Each module once with its own name and once as the first of a pair.
const auto module_name = [](const ::testing::TestParamInfo<Module>& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(Modules, EachModule, ::testing::ValuesIn(modules), module_name);
INSTANTIATE_TEST_SUITE_P(Modules, TwoModules, ::testing::ValuesIn(modules), module_name);

}  // namespace
