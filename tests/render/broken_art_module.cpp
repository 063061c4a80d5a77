// The standby dial's gauge with resources gone wrong, as a module file
// might carry them: a bitmap that cannot be drawn. BROKEN_ROOT breaks the
// bezel, which gives the gauge its size; otherwise the bezel is a small
// good bitmap and the dial face is the broken one.
#include <cstdint>
#include <vector>

#include "../support/res_writer.h"
#include "zaz/host_format.h"

namespace {

using res_writer::bitmap_header;

std::vector<uint8_t> make_res() {
  std::vector<uint8_t> bezel = bitmap_header(4, 4, 0x808080);
#ifdef BROKEN_ROOT
  bezel.resize(bezel.size() + 7, 1);  // four rows of four bytes claimed, seven carried
#else
  bezel.resize(bezel.size() + 16, 1);
#endif
  std::vector<uint8_t> face = bitmap_header(342, 342, 0x808080);
  face[0] = 99;  // no such header size
  return res_writer::bitmaps({{0x2300, bezel}, {0x1800, face}});
}

const std::vector<uint8_t> res = make_res();

}  // namespace

extern "C" {
extern const host::ResourceTable Resources;
const host::ResourceTable Resources{res.data(), res.data() + res.size()};
}
