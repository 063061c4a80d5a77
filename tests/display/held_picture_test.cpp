// Frames as changed parts: what a page rebuilds from them must be the
// picture, however many pictures were drawn between two frames sent.
#include "held_picture.h"
#include "page_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

namespace panel_host {

// Prints a Rect as {x, y, w, h} when an expectation on Rects fails. It sits in panel_host, outside
// the unnamed namespace, where googletest's lookup of PrintTo beside the type finds it.
void PrintTo(const Rect& r, std::ostream* os) { *os << "{" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << "}"; }

namespace {

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// A dark picture with light boxes, as cairo's RGB24 words.
struct Box {
  // Pixels. A box covers columns x to x + w - 1 and rows y to y + h - 1.
  int x, y, w, h;
  uint32_t colour;  // 0xRRGGBB
};

// Each pixel starts as the background 0x101820, and then takes the colour of each box that covers
// it, so a later box wins where boxes overlap. Parts of boxes past the edges are never visited.
// For example, {10, 10, 4, 30} colours columns 10 to 13 on rows 10 to 39.
Surface picture(int width, int height, const std::vector<Box>& boxes) {
  Surface s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height), cairo_surface_destroy);
  // Cairo needs a flush before its data is written directly, and mark_dirty afterwards, so that it
  // drops anything it cached about the old pixels.
  cairo_surface_flush(s.get());
  unsigned char* data = cairo_image_surface_get_data(s.get());
  const int stride = cairo_image_surface_get_stride(s.get());
  for (int y = 0; y < height; ++y) {
    // Rows start a stride apart, which can be more than width * 4 bytes.
    auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
    for (int x = 0; x < width; ++x) {
      row[x] = 0x101820;
      for (const Box& b : boxes)
        if (x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h) row[x] = b.colour;
    }
  }
  cairo_surface_mark_dirty(s.get());
  return s;
}

// Reads four bytes in the machine's order. memcpy avoids an unaligned read at offsets such as 4 or
// 12 into the string.
uint32_t get32(const std::string& m, std::size_t at) {
  uint32_t v;
  std::memcpy(&v, m.data() + at, 4);
  return v;
}

// What a page does with a frame: puts each part in place. Checks the
// message's shape on the way.
void apply(const std::string& m, std::vector<uint32_t>& page, uint32_t& width, uint32_t& height) {
  // The smallest frame is the header plus the 4-byte part count that follows it.
  ASSERT_GE(m.size(), frame_header_size + 4);
  EXPECT_EQ(m[0], gauge_frame);
  // Width and height are at bytes 4 and 8. A new size clears the page to zeros, so only the
  // frame's parts can fill it.
  const uint32_t w = get32(m, 4), h = get32(m, 8);
  if (w != width || h != height) page.assign(static_cast<std::size_t>(w) * h, 0);
  width = w;
  height = h;
  std::size_t at = frame_header_size + 4;
  // The part count is read from just after the header. Parts follow one after another, each a
  // header and then rw * rh words, row by row.
  for (uint32_t n = get32(m, frame_header_size); n > 0; --n) {
    ASSERT_LE(at + part_header_size, m.size());
    // A part's header carries x, y, width and height at offsets 0, 4, 8 and 12.
    const uint32_t x = get32(m, at), y = get32(m, at + 4), rw = get32(m, at + 8), rh = get32(m, at + 12);
    at += part_header_size;
    // A part reaching past the picture would write outside the page.
    ASSERT_LE(x + rw, w);
    ASSERT_LE(y + rh, h);
    ASSERT_LE(at + static_cast<std::size_t>(rw) * rh * 4, m.size());
    // Page rows are w words apart. The part's rows are packed, rw words each.
    for (uint32_t row = 0; row < rh; ++row, at += rw * 4)
      std::memcpy(page.data() + static_cast<std::size_t>(y + row) * w + x, m.data() + at, rw * 4);
  }
  // Reaching exactly the end shows that the count and the sizes agree with the message's length.
  EXPECT_EQ(at, m.size()) << "bytes after the last part";
}

TEST(HeldPicture, PagesRebuildThePictureFromItsChangedParts) {
  // A needle-like box moving, a readout changing, a resize; frames sent
  // after some pictures only, as when a page falls behind.
  struct Step {
    int width, height;
    std::vector<Box> boxes;
    // Whether a frame goes out after this picture. Pictures 2 and 3 are not sent, so the frame
    // after picture 4 must carry all three changes.
    bool send;
  };
  const std::vector<Step> steps = {
      {120, 70, {{10, 10, 4, 30, 0xFFFFFF}}, true},
      {120, 70, {{12, 10, 4, 30, 0xFFFFFF}}, true},
      {120, 70, {{40, 12, 4, 30, 0xFFFFFF}}, false},
      {120, 70, {{40, 12, 4, 30, 0xFFFFFF}, {100, 60, 20, 10, 0x00FF00}}, false},
      {120, 70, {{90, 33, 4, 30, 0xFFFFFF}}, true},
      {120, 70, {{90, 33, 4, 30, 0xFFFFFF}}, true},  // nothing changed
      {64, 48, {{0, 0, 64, 1, 0xFF0000}}, false},
      {64, 48, {{0, 47, 64, 1, 0x0000FF}}, true},
  };
  HeldPicture held;
  // Gathers the change of every picture taken since the last frame sent. It is cleared only after
  // a frame goes out.
  Damage unsent;
  std::vector<uint32_t> page;
  uint32_t width = 0, height = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("picture " + std::to_string(i));
    const Step& s = steps[i];
    const Surface p = picture(s.width, s.height, s.boxes);
    // Compares with what is held, takes the new pixels, and adds what differs to unsent.
    held.take(p.get(), unsent);
    if (!s.send) continue;
    apply(gauge_frame_message(held, 3, static_cast<uint32_t>(i), unsent), page, width, height);
    unsent.clear();
    ASSERT_EQ(width, static_cast<uint32_t>(s.width));
    ASSERT_EQ(page.size(), static_cast<std::size_t>(s.width) * s.height);
    // The page rebuilt from parts alone matches the held picture byte for byte.
    EXPECT_EQ(0, std::memcmp(page.data(), held.rgba().data(), page.size() * 4));
  }
  // RGBA bytes of the last picture's corner pixels.
  const std::vector<uint32_t> rgba = held.rgba();
  const auto* bytes = reinterpret_cast<const unsigned char*>(rgba.data());
  // The top-left pixel is the background 0x101820, as the bytes R 0x10, G 0x18, B 0x20 and alpha
  // 0xFF.
  EXPECT_EQ(std::vector<int>(bytes, bytes + 4), (std::vector<int>{0x10, 0x18, 0x20, 0xFF}));
  // Row 47, column 0 of the 64 x 48 picture, on the blue line of the last step.
  const std::size_t last = (static_cast<std::size_t>(47) * 64) * 4;
  EXPECT_EQ(std::vector<int>(bytes + last, bytes + last + 4), (std::vector<int>{0, 0, 0xFF, 0xFF}));
}

TEST(HeldPicture, OnlyWhatChangedIsSent) {
  const Surface a = picture(200, 100, {{50, 20, 1, 1, 0xFFFFFF}});
  const Surface b = picture(200, 100, {{60, 20, 1, 1, 0xFFFFFF}});
  HeldPicture held;
  Damage first, again, moved;
  held.take(a.get(), first);
  // The first picture taken is all change.
  EXPECT_EQ(first.rects(200, 100), (std::vector<Rect>{{0, 0, 200, 100}}));
  held.take(a.get(), again);
  EXPECT_TRUE(again.empty());
  held.take(b.get(), moved);
  // Columns 50 and 60 on row 20 differ, giving columns 50 to 60 (width 11). Rows are taken in
  // bands of 16, so row 20 gives rows 16 to 31.
  EXPECT_EQ(moved.rects(200, 100), (std::vector<Rect>{{50, 16, 11, 16}}));
  // One part of 11 x 16 pixels, at 4 bytes each, after the header, the count and the part's own
  // header.
  EXPECT_EQ(gauge_frame_message(held, 0, 1, moved).size(), frame_header_size + 4 + part_header_size + 11 * 16 * 4);
}

TEST(Damage, BecomesRectanglesInsideThePicture) {
  struct Span {
    // Columns run from begin up to but not including end. So {20, 3, 9} gives x 3, w 6, in the
    // band of rows 16 to 31.
    uint32_t row, begin, end;
  };
  struct Case {
    const char* what;
    std::vector<Span> spans;
    uint32_t width, height;
    std::vector<Rect> rects;
  };
  // Traced cases: rows 17 and 31 share a band, so their spans make one range, 10 to 40. Rows 0, 16
  // and 40 fall in bands 0, 1 and 2 with equal columns, so they join into rows 0 to 47. Row 99
  // lies in the band from 96, which is cut to the height of 100, giving 4 rows.
  const std::vector<Case> cases = {
      {"nothing", {}, 100, 100, {}},
      {"an empty span", {{5, 7, 7}}, 100, 100, {}},
      {"one band", {{20, 3, 9}}, 100, 100, {{3, 16, 6, 16}}},
      {"spans in a band join", {{17, 30, 40}, {31, 10, 20}}, 100, 100, {{10, 16, 30, 16}}},
      {"neighbouring bands alike make one", {{0, 5, 9}, {16, 5, 9}, {40, 5, 9}}, 100, 100, {{5, 0, 4, 48}}},
      {"bands apart stay apart", {{0, 5, 9}, {40, 5, 9}}, 100, 100, {{5, 0, 4, 16}, {5, 32, 4, 16}}},
      {"neighbours unlike stay apart", {{0, 5, 9}, {16, 5, 10}}, 100, 100, {{5, 0, 4, 16}, {5, 16, 5, 16}}},
      {"the last band is cut to the height", {{99, 0, 100}}, 100, 100, {{0, 96, 100, 4}}},
      {"a picture grown smaller cuts columns", {{0, 50, 150}}, 80, 100, {{50, 0, 30, 16}}},
      {"and drops rows", {{0, 0, 10}, {120, 0, 10}}, 80, 100, {{0, 0, 10, 16}}},
      {"and a span wholly outside", {{0, 90, 95}}, 80, 100, {}},
  };
  for (const Case& c : cases) {
    Damage d;
    for (const Span& s : c.spans) d.add_span(s.row, s.begin, s.end);
    EXPECT_EQ(d.rects(c.width, c.height), c.rects) << c.what;
  }
  Damage a, b;
  a.add_span(0, 10, 20);
  b.add_span(3, 30, 35);
  b.add_span(70, 1, 2);
  // Merging b into a: band 0 becomes columns 10 to 35, and row 70 lands in the band starting at
  // 64.
  a.add(b);
  EXPECT_EQ(a.rects(100, 100), (std::vector<Rect>{{10, 0, 25, 16}, {1, 64, 1, 16}}));
}

TEST(Damage, RectanglesJoinOnlyWhereItPays) {
  struct Case {
    const char* what;
    std::vector<Rect> added;
    std::vector<Rect> kept;
  };
  const std::vector<Case> cases = {
      {"two dials side by side stay two", {{0, 0, 100, 100}, {300, 0, 100, 100}}, {{0, 0, 100, 100}, {300, 0, 100, 100}}},
      {"one inside another", {{0, 0, 100, 100}, {10, 10, 5, 5}}, {{0, 0, 100, 100}}},
      {"overlapping much", {{0, 0, 100, 100}, {10, 0, 100, 100}}, {{0, 0, 110, 100}}},
      {"touching in line", {{0, 0, 50, 20}, {50, 0, 50, 20}}, {{0, 0, 100, 20}}},
      {"a needle's old and new place, near", {{10, 10, 8, 40}, {12, 12, 8, 40}}, {{10, 10, 10, 42}}},
      {"a diagonal pair, far", {{0, 0, 50, 50}, {200, 200, 50, 50}}, {{0, 0, 50, 50}, {200, 200, 50, 50}}},
      {"a join that makes another pay", {{0, 0, 40, 40}, {60, 0, 40, 40}, {40, 0, 20, 40}}, {{0, 0, 100, 40}}},
      {"empty ones are nothing", {{5, 5, 0, 9}, {5, 5, 9, 0}}, {}},
  };
  for (const Case& c : cases) {
    std::vector<Rect> rects;
    // Rects are added one at a time. The last case shows that a later rect can join two kept ones
    // into a single rect.
    for (const Rect& r : c.added) add_rect(rects, r);
    EXPECT_EQ(rects, c.kept) << c.what;
  }
  std::vector<Rect> many;
  // Ten 20-pixel squares, each 100 pixels from the next, with 8 as the third argument. The first
  // nine end as one box from 0 to 820, and the tenth stays apart.
  for (uint32_t i = 0; i < 10; ++i) add_rect(many, {i * 100, 0, 20, 20}, 8);
  EXPECT_EQ(many, (std::vector<Rect>{{0, 0, 820, 20}, {900, 0, 20, 20}})) << "past the limit: their bounding box";
}

TEST(Damage, ChangesAreKnownOnlyAsFarBackAsTheLogReaches) {
  // The test's own Box in the unnamed namespace would hide panel_host::Box, so it is named in full
  // here.
  ChangeLog log;
  log.add(1, {.all = true, .boxes = {}});
  log.add(2, {.boxes = {{1, 1, 2, 2}}});
  log.add(3, {.boxes = {{5, 5, 6, 6}}});
  log.add(5, {.boxes = {{7, 7, 8, 8}}});
  // since(from, to) gives the boxes of generations after from, up to to. A generation that changed
  // everything, a generation missing from the log, or from lying past to each gives nullopt.
  EXPECT_EQ(log.since(3, 3), std::vector<panel_host::Box>{});
  EXPECT_EQ(log.since(1, 3), (std::vector<panel_host::Box>{{1, 1, 2, 2}, {5, 5, 6, 6}}));
  EXPECT_EQ(log.since(0, 2), std::nullopt) << "a change of everything";
  EXPECT_EQ(log.since(3, 5), std::nullopt) << "generation 4 is not known";
  EXPECT_EQ(log.since(4, 5), (std::vector<panel_host::Box>{{7, 7, 8, 8}}));
  EXPECT_EQ(log.since(5, 3), std::nullopt);
}

TEST(HeldPicture, AKnownAreaIsComparedAndSentAsOneTightRectangle) {
  const Surface a = picture(200, 100, {{50, 20, 4, 30, 0xFFFFFF}, {150, 20, 4, 30, 0xFFFFFF}});
  const Surface b = picture(200, 100, {{52, 20, 4, 30, 0xFFFFFF}, {152, 20, 4, 30, 0xFFFFFF}});
  HeldPicture held;
  Damage first, moved;
  held.take(a.get(), first);
  // Only these areas are compared. Each needle's old columns 50 to 53 and new columns 52 to 55
  // give 50 to 55, kept to its 30 rows rather than widened to bands of 16.
  held.take_rect(b.get(), {40, 10, 30, 50}, moved);
  held.take_rect(b.get(), {140, 10, 30, 50}, moved);
  EXPECT_EQ(moved.rects(200, 100), (std::vector<Rect>{{50, 20, 6, 30}, {150, 20, 6, 30}}));
  std::vector<uint32_t> page;
  uint32_t width = 0, height = 0;
  // Frames made from both damages rebuild the same page as the held picture.
  apply(gauge_frame_message(held, 0, 1, first), page, width, height);
  apply(gauge_frame_message(held, 0, 2, moved), page, width, height);
  EXPECT_EQ(0, std::memcmp(page.data(), held.rgba().data(), page.size() * 4));
}

// A gauge's picture taken where it lies in a window, without the window
// composed: only what lies in both and in the area counts, in the window's
// pixels.
TEST(HeldPicture, APictureLyingInAWindowIsTakenWhereItLies) {
  // The window and the gauge share the background, so only the gauge's two boxes can differ.
  const Surface window = picture(200, 100, {});
  const Surface gauge = picture(60, 40, {{10, 5, 4, 20, 0xFFFFFF}, {0, 0, 2, 2, 0x00FF00}});
  struct Case {
    const char* what;
    int at_x, at_y;
    Rect where;
    std::vector<Rect> changed;
  };
  // Traced: placed at (100, 30), the green pixels at gauge (0, 0) and the white ones out to (13,
  // 24) span window columns 100 to 113 and rows 30 to 54. Placed at x -8, green falls at x -8 and
  // -7, outside the window, so only the white box remains, at x 2.
  const std::vector<Case> cases = {
      {"inside", 100, 30, {100, 30, 60, 40}, {{100, 30, 14, 25}}},
      {"the area cuts it", 100, 30, {105, 30, 20, 40}, {{110, 35, 4, 20}}},
      {"past the window's edge", 170, 70, {170, 70, 60, 40}, {{170, 70, 14, 25}}},
      {"partly left of the window", -8, 0, {0, 0, 60, 40}, {{2, 5, 4, 20}}},
      {"outside the area", 100, 30, {0, 0, 50, 50}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeldPicture held;
    Damage first, taken;
    held.take(window.get(), first);
    held.take_rect_at(gauge.get(), c.at_x, c.at_y, c.where, taken);
    EXPECT_EQ(taken.rects(200, 100), c.changed);
    // What it took is the gauge's pixels where they lie.
    const auto pixels = held.rgba();
    for (const Rect& r : c.changed)
      for (uint32_t y = r.y; y < r.y + r.h; ++y)
        for (uint32_t x = r.x; x < r.x + r.w; ++x) {
          const int gx = static_cast<int>(x) - c.at_x, gy = static_cast<int>(y) - c.at_y;
          const bool white = gx >= 10 && gx < 14 && gy >= 5 && gy < 25;
          const bool green = gx >= 0 && gx < 2 && gy >= 0 && gy < 2;
          // The held bytes R, G, B, A, read as one word. On a little-endian machine the background
          // 0x101820 reads as 0xFF201810.
          const uint32_t want = white ? 0xFFFFFFFFu : green ? 0xFF00FF00u : 0xFF201810u;  // R, G, B, A
          // The held picture has the window's 200 columns.
          ASSERT_EQ(pixels[y * 200 + x], want) << x << ", " << y;
        }
  }
}

// Reads a PNG file from a string, as a browser would.
struct PngReader {
  // A reference: the string must outlive the reader.
  const std::string& bytes;
  std::size_t at = 0;
  static cairo_status_t read(void* self, unsigned char* out, unsigned int n) {
    auto& r = *static_cast<PngReader*>(self);
    // Cairo asks for n bytes at a time. A request past the end fails instead of reading beyond the
    // string.
    if (r.at + n > r.bytes.size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, r.bytes.data() + r.at, n);
    r.at += n;
    return CAIRO_STATUS_SUCCESS;
  }
};

// A picture wider than Cairo makes is an error to report, not pixels
// copied into a surface that does not exist.
TEST(HeldPicture, APictureCairoCannotMakeIsAnError) {
  HeldPicture held;
  // A width beyond what Cairo's image surfaces allow, so the surface cannot be made.
  held.resize(40000, 2);
  EXPECT_THROW(held.surface(), RenderError);
}

TEST(HeldPicture, EncodedFramesCarryEachPartAsAPngOfItsPixels) {
  // Flat colour, a gradient and every channel apart: what the Sub filter
  // and the encoder must carry exactly.
  Surface p(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 300, 120), cairo_surface_destroy);
  cairo_surface_flush(p.get());
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 300; ++x)
      reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(p.get()) + y * cairo_image_surface_get_stride(p.get()))[x] =
          x < 100 ? 0x283040u : static_cast<uint32_t>((x * 7) << 16 | (y * 13 & 0xFF) << 8 | ((x ^ y) & 0xFF));
  cairo_surface_mark_dirty(p.get());
  HeldPicture held;
  Damage all;
  held.take(p.get(), all);
  Damage parts;
  // Three separate areas: half the picture, a corner and a single pixel.
  parts.add_rect({0, 0, 300, 60});
  parts.add_rect({290, 110, 10, 10});
  parts.add_rect({0, 100, 1, 1});
  const std::string m = encoded_frame_message(held, 9, parts);
  ASSERT_GE(m.size(), frame_header_size + 4);
  EXPECT_EQ(m[0], encoded_frame);
  // The 9 passed in is found at byte 12 of the header.
  EXPECT_EQ(get32(m, 12), 9u);
  const std::vector<uint32_t> want = held.rgba();
  std::size_t at = frame_header_size + 4;
  const std::vector<Rect> rects = parts.rects(300, 120);
  ASSERT_EQ(rects.size(), 3u);
  ASSERT_EQ(get32(m, frame_header_size), rects.size());
  for (const Rect& r : rects) {
    // A part's header gives x, y, width and height, and at byte 16 the length of the PNG that
    // follows.
    ASSERT_LE(at + encoded_part_header_size, m.size());
    EXPECT_EQ((Rect{get32(m, at), get32(m, at + 4), get32(m, at + 8), get32(m, at + 12)}), r);
    const uint32_t n = get32(m, at + 16);
    ASSERT_LE(at + encoded_part_header_size + n, m.size());
    const std::string png = m.substr(at + encoded_part_header_size, n);
    at += encoded_part_header_size + n;
    PngReader reader{png};
    Surface got(cairo_image_surface_create_from_png_stream(&PngReader::read, &reader), cairo_surface_destroy);
    ASSERT_EQ(cairo_surface_status(got.get()), CAIRO_STATUS_SUCCESS);
    ASSERT_EQ(cairo_image_surface_get_width(got.get()), int(r.w));
    ASSERT_EQ(cairo_image_surface_get_height(got.get()), int(r.h));
    int wrong = 0;
    for (uint32_t y = 0; y < r.h; ++y)
      for (uint32_t x = 0; x < r.w; ++x) {
        const uint32_t g = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(got.get()) +
                                                             y * cairo_image_surface_get_stride(got.get()))[x];
        const uint32_t rgba = want[(r.y + y) * 300 + r.x + x];
        // Cairo's words are 0xAARRGGBB; the held picture's bytes R, G, B, A.
        const uint32_t as_rgba = 0xFF000000u | (g >> 16 & 0xFF) | (g & 0xFF00) | (g & 0xFF) << 16;
        // Mismatches are counted, so one failure reports the whole part instead of each pixel.
        wrong += as_rgba != rgba;
      }
    EXPECT_EQ(wrong, 0) << r.x << "," << r.y;
  }
  // The last part's PNG ends the message.
  EXPECT_EQ(at, m.size());
}

}  // namespace
}  // namespace panel_host
