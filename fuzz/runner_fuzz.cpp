// What a gauge's child process says, as the host reads it: a description
// of its records and a state after a cycle, from a module that may be
// anything. Input: u32 length of the description, the description, then
// one state message.
#include <cstring>
#include <string>

#include "description.h"
#include "readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t split = 0;
  std::memcpy(&split, data, 4);
  split = static_cast<uint32_t>(std::min<size_t>(split, size - 4));
  const std::string hello(reinterpret_cast<const char*>(data) + 4, split);
  const std::string state(reinterpret_cast<const char*>(data) + 4 + split, size - 4 - split);
  fuzz::expect_clean<panel_host::wire::ProtocolError>("MirroredGauge", [&] {
    panel_host::MirroredGauge gauge(hello);
    gauge.apply(state);
    for (const auto& e : gauge.elements()) {
      // Every copied record and text is whole and terminated.
      if (e.record == nullptr) fuzz::broken("MirroredGauge", "an element without a record");
      if (e.record->kind == host::ElementKind::string &&
          (e.text == nullptr || strnlen(e.text, host::text_buffer_capacity) == host::text_buffer_capacity))
        fuzz::broken("MirroredGauge", "a text without its end");
    }
  });
  return 0;
}
