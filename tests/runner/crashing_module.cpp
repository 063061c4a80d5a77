// A gauge module that fails on demand, for proving that a gauge run apart
// takes only itself down. Token 0x0C0A picks what its next update cycle
// does: 1 faults (SIGSEGV), 2 never returns, 3 ends the process (status 7),
// 4 writes rubbish on standard output, where the runner speaks to the host;
// anything else draws a grey box.
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "../support/res_writer.h"
#include "zaz/host_format.h"

extern "C" {
extern host::LinkageRecord Linkage;
extern host::ImportTableRecord ImportTable;
extern const host::ResourceTable Resources;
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
    case 2:
      for (;;) pause();
    case 3: _exit(7);
    case 4: {
      const char rubbish[] = "rubbish on the wire";
      (void)!write(1, rubbish, sizeof rubbish);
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

// A .res file with one 64 x 32 grey 8-bit bitmap, id 0x0100.
std::vector<uint8_t> make_res() {
  std::vector<uint8_t> res, bmp = res_writer::bitmap_header(64, 32, 0x606060);
  bmp.resize(bmp.size() + 64 * 32, 1);
  res_writer::entry(res, 0, 0, {});
  res_writer::entry(res, 2, 0x0100, bmp);
  return res;
}

const std::vector<uint8_t> res = make_res();

}  // namespace

extern "C" {
host::LinkageRecord Linkage{.module_id = host::linkage_module_id, .module_version = host::linkage_module_version};
host::ImportTableRecord ImportTable{.id = host::import_table_id};
const host::ResourceTable Resources{res.data(), res.data() + res.size()};
}
