// A gauge module that takes its time to load while the file named by
// ZAZ_SLOW_FLAG exists (as long as the number of seconds in it says), for
// proving that a bench loading it goes on answering.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "../support/res_writer.h"
#include "zaz/host_format.h"

extern "C" {
extern host::LinkageRecord Linkage;
extern host::ImportTableRecord ImportTable;
extern const host::ResourceTable Resources;
}

namespace {

host::GaugeHeader header{};
host::StaticImageElement root{};
host::ElementHeader* const root_list[1] = {&root.header};
const host::MouseRect mouse[2] = {{.kind = host::MouseKind::tooltip, .function = "Slow to load"},
                                  {.kind = host::MouseKind::end_of_list}};

void ZAZ_HOSTAPI service(host::GaugeHeader*, int32_t, uint32_t) {}

struct Setup {
  Setup() {
    if (const char* flag = std::getenv("ZAZ_SLOW_FLAG")) {
      std::ifstream in(flag);
      unsigned seconds = 0;
      if (in >> seconds) ::sleep(seconds);
    }
    root.header.kind = host::ElementKind::static_image;
    root.header.bitmap_id = 0x0100;
    root.header.image_flags = host::image_flags_loaded;
    header.version = host::gauge_header_version;
    header.name = "Slow_Test";
    header.element_list = root_list;
    header.mouse_list = mouse;
    header.service_callback = &service;
    Linkage.gauges[0] = &header;
  }
} setup;

// A .res file with one 48 x 16 blue 8-bit bitmap, id 0x0100.
std::vector<uint8_t> make_res() {
  std::vector<uint8_t> bmp = res_writer::bitmap_header(48, 16, 0x2040A0);
  bmp.resize(bmp.size() + 48 * 16, 1);
  return res_writer::bitmaps({{0x0100, bmp}});
}

const std::vector<uint8_t> res = make_res();

}  // namespace

extern "C" {
host::LinkageRecord Linkage{.module_id = host::linkage_module_id, .module_version = host::linkage_module_version};
host::ImportTableRecord ImportTable{.id = host::import_table_id};
const host::ResourceTable Resources{res.data(), res.data() + res.size()};
}
