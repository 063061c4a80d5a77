// PNG files for the tests, made and read with libspng: parts as serve
// sends them (8-bit RGB) and others it never would, and pictures to
// compare what the client showed with what panel-host render draws.
#pragma once

#include <spng.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace display_test {

struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;  // rows top down
  const uint8_t* at(uint32_t x, uint32_t y) const { return &rgb[(std::size_t{y} * width + x) * 3]; }
};

// A PNG of `pixels` (channels a pixel by colour type, `depth` bits each).
inline std::string encode_png(uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels,
                              uint8_t color_type = SPNG_COLOR_TYPE_TRUECOLOR, uint8_t depth = 8) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{width, height, depth, color_type, 0, 0, 0};
  spng_set_ihdr(ctx, &ihdr);
  int error = spng_encode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  std::size_t size = 0;
  void* png = error == 0 ? spng_get_png_buffer(ctx, &size, &error) : nullptr;
  spng_ctx_free(ctx);
  if (png == nullptr) throw std::runtime_error(std::string("encoding a test PNG: ") + spng_strerror(error));
  std::string out(static_cast<const char*>(png), size);
  std::free(png);
  return out;
}

// A part's PNG: every pixel of one colour.
inline std::string solid_png(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgb;
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) rgb.insert(rgb.end(), {r, g, b});
  return encode_png(width, height, rgb);
}

// A PNG file as RGB over black (render's transparent pixels are black on a display).
inline Picture read_png(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, bytes.data(), bytes.size());
  spng_ihdr ihdr{};
  std::size_t size = 0;
  if (bytes.empty() || spng_get_ihdr(ctx, &ihdr) != 0 || spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) != 0) {
    spng_ctx_free(ctx);
    throw std::runtime_error("not a PNG: " + path);
  }
  std::vector<uint8_t> rgba(size);
  const int error = spng_decode_image(ctx, rgba.data(), size, SPNG_FMT_RGBA8, 0);
  spng_ctx_free(ctx);
  if (error != 0) throw std::runtime_error("cannot decode " + path);
  Picture p{ihdr.width, ihdr.height, {}};
  p.rgb.reserve(std::size_t{p.width} * p.height * 3);
  for (std::size_t i = 0; i < rgba.size(); i += 4)
    for (int c = 0; c < 3; ++c) p.rgb.push_back(static_cast<uint8_t>(rgba[i + c] * rgba[i + 3] / 255));
  return p;
}

}  // namespace display_test
