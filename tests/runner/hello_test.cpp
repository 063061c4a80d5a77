// A child's hello is untrusted: a count that promises more than the
// message's bytes hold is refused before anything is made for it, so a
// few hostile bytes cannot make panel-host allocate and zero hundreds of
// megabytes. Every allocation in this program goes through the operators
// below, which note the largest one asked for while a hello is read.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "description.h"

namespace {

std::atomic<bool> watching{false};
std::atomic<std::size_t> largest{0};

void* allocate(std::size_t n) {
  if (watching.load(std::memory_order_relaxed)) {
    std::size_t seen = largest.load(std::memory_order_relaxed);
    while (n > seen && !largest.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {
    }
  }
  if (void* p = std::malloc(n != 0 ? n : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

namespace wire = panel_host::wire;
using Kind = host::ElementKind;

constexpr uint32_t huge = wire::count_limit;

// An element's header fields as describe() writes them, up to its sources.
wire::Writer& element(wire::Writer& w, Kind kind, std::vector<uint32_t> sources) {
  w.u32(static_cast<uint32_t>(kind)).u32(0x100).i32(1).i32(2).i32(0).i32(0).u32(0).u32(0);
  w.u32(static_cast<uint32_t>(sources.size()));
  for (uint32_t t : sources) w.u32(t);
  return w;
}

std::string needle_hello(uint32_t promised, uint32_t sent) {
  wire::Writer w(wire::hello);
  w.str("g").str("");
  w.u32(1);
  element(w, Kind::needle, {0x3D}).u8(1).u8(1).u32(promised).u32(promised);
  for (uint32_t i = 0; i < sent; ++i) w.i32(0).i32(0).f64(i).f64(i);
  return w.packet().substr(4);
}

struct Hostile {
  std::string name;
  std::string hello;
};

void PrintTo(const Hostile& h, std::ostream* o) { *o << h.name; }

std::vector<Hostile> hostile_hellos() {
  std::vector<Hostile> out;
  {
    // The 13 bytes that used to make panel-host zero 256 MiB.
    wire::Writer w(wire::hello);
    w.str("").str("").u32(huge);
    out.push_back({"huge_element_count", w.packet().substr(4)});
  }
  {
    wire::Writer w(wire::hello);
    w.str("g").str("").u32(2);
    element(w, Kind::static_image, {});
    out.push_back({"one_element_short", w.packet().substr(4)});
  }
  {
    wire::Writer w(wire::hello);
    w.str("g").str("").u32(1);
    w.u32(0).u32(0x100).i32(0).i32(0).i32(0).i32(0).u32(0).u32(0).u32(huge);
    out.push_back({"huge_source_count", w.packet().substr(4)});
  }
  out.push_back({"huge_needle_table", needle_hello(huge, 0)});
  out.push_back({"needle_table_one_entry_short", needle_hello(3, 2)});
  {
    wire::Writer w(wire::hello);
    w.u32(0xFFFFFFF0u).u32(0);
    out.push_back({"huge_text_length", w.packet().substr(4)});
  }
  {
    wire::Writer w(wire::hello);
    w.str("g").str("").u32(1);
    element(w, Kind::string, {0, 0, 0}).u8(1).u32(10).u32(10).u32(0).u32(0).u32(0).u32(0x7FFFFFFF);
    out.push_back({"huge_font_name_length", w.packet().substr(4)});
  }
  {
    wire::Writer w(wire::hello);
    w.str("").str("").u32(0xFFFFFFFFu);
    out.push_back({"count_past_every_limit", w.packet().substr(4)});
  }
  return out;
}

class HostileHello : public testing::TestWithParam<Hostile> {};

TEST_P(HostileHello, IsRefusedBeforeAnythingLargeIsMade) {
  largest = 0;
  watching = true;
  bool refused = false;
  try {
    panel_host::MirroredGauge gauge(GetParam().hello);
  } catch (const wire::ProtocolError&) {
    refused = true;
  }
  watching = false;
  EXPECT_TRUE(refused);
  EXPECT_LT(largest.load(), std::size_t{64} << 10) << "bytes asked for at once";
}

INSTANTIATE_TEST_SUITE_P(Hellos, HostileHello, testing::ValuesIn(hostile_hellos()),
                         [](const auto& info) { return info.param.name; });

// The checks refuse only what does not fit: counts that the bytes hold
// exactly are taken.
TEST(Hello, WhoseCountsFitItsBytesIsTaken) {
  const panel_host::MirroredGauge gauge(needle_hello(3, 3));
  ASSERT_EQ(gauge.elements().size(), 1u);
  const auto* needle = reinterpret_cast<const host::NeedleElement*>(gauge.elements()[0].record);
  EXPECT_EQ(needle->source.token, 0x3Du);
  EXPECT_EQ(needle->table_entries, 3u);
  ASSERT_NE(needle->table, nullptr);
  EXPECT_EQ(needle->table[2].value, 2.0);
}

}  // namespace
