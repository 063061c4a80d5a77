// A gauge module that fails on demand, for proving that a gauge run apart
// takes only itself down. Token 0x0C0A picks what its next update cycle
// does: 1 faults (SIGSEGV), 2 never returns, 3 ends the process (status 7),
// 4 writes rubbish on standard output, where the runner speaks to the host;
// 5 says "hung" on standard error, then never returns (so that a test
// knows the runner is inside its update); anything else draws a grey box. Built for this machine and, as
// Crash_Test.gau, by the win32 build (without resources there).
#include <cstdint>
#include <cstdlib>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#define ZAZ_EXPORT __declspec(dllexport)
#else
#include <unistd.h>

#include <vector>

#include "../support/res_writer.h"
#define ZAZ_EXPORT
#endif

#include "zaz/host_format.h"

extern "C" {
ZAZ_EXPORT extern host::LinkageRecord Linkage;
ZAZ_EXPORT extern host::ImportTableRecord ImportTable;
#ifndef _WIN32
extern const host::ResourceTable Resources;
#endif
}

namespace {

constexpr uint32_t mode_token = 0x0C0A;

host::ModuleVar mode{.token = mode_token};
int* volatile nowhere = nullptr;  // the compiler cannot prove it null

void refresh(host::ModuleVar& v) {
  reinterpret_cast<host::RefreshVariable>(ImportTable.panels->entries[host::refresh_variable_entry])(&v);
}

void ZAZ_HOSTAPI service(host::GaugeHeader*, int32_t id, uint32_t) {
  if (id != host::service_pre_update) return;
  refresh(mode);
  switch (static_cast<int>(mode.value)) {
    case 1: *nowhere = 1; break;
    case 5: {
      const char said[] = "hung\n";
#ifdef _WIN32
      DWORD written = 0;
      WriteFile(GetStdHandle(STD_ERROR_HANDLE), said, sizeof said - 1, &written, nullptr);
#else
      (void)!write(2, said, sizeof said - 1);
#endif
    }
      [[fallthrough]];
    case 2:
#ifdef _WIN32
      for (;;) Sleep(INFINITE);
#else
      for (;;) pause();
#endif
    case 3: std::_Exit(7);
    case 4: {
      const char rubbish[] = "rubbish on the wire";
#ifdef _WIN32
      DWORD written = 0;
      WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), rubbish, sizeof rubbish, &written, nullptr);
#else
      (void)!write(1, rubbish, sizeof rubbish);
#endif
      break;
    }
    default: break;
  }
}

host::GaugeHeader header{};
host::StaticImageElement root{};
host::ElementHeader* const root_list[1] = {&root.header};
const host::MouseRect mouse[2] = {{.kind = host::MouseKind::tooltip, .function = "Fails on demand"},
                                  {.kind = host::MouseKind::end_of_list}};

struct Setup {
  Setup() {
    root.header.kind = host::ElementKind::static_image;
    root.header.bitmap_id = 0x0100;
    root.header.image_flags = host::image_flags_loaded;
    header.version = host::gauge_header_version;
    header.name = "Crash_Test";
    header.element_list = root_list;
    header.mouse_list = mouse;
    header.service_callback = &service;
    Linkage.gauges[0] = &header;
  }
} setup;

#ifndef _WIN32
// A .res file with one 64 x 32 grey 8-bit bitmap, id 0x0100.
std::vector<uint8_t> make_res() {
  std::vector<uint8_t> bmp = res_writer::bitmap_header(64, 32, 0x606060);
  bmp.resize(bmp.size() + 64 * 32, 1);
  return res_writer::bitmaps({{0x0100, bmp}});
}

const std::vector<uint8_t> res = make_res();
#endif

}  // namespace

extern "C" {
ZAZ_EXPORT host::LinkageRecord Linkage{.module_id = host::linkage_module_id,
                                       .module_version = host::linkage_module_version};
ZAZ_EXPORT host::ImportTableRecord ImportTable{.id = host::import_table_id};
#ifndef _WIN32
const host::ResourceTable Resources{res.data(), res.data() + res.size()};
#endif
}
