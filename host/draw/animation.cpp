/*
 * Wraps libwebp's animation encoder. The first add sets up a lossless encoder and one reusable
 * picture of that frame's size. Every later add checks the frame's size and timing, copies its
 * pixels into that picture and hands it to the encoder with its start in milliseconds. finish
 * gives the encoder a null frame carrying the end time and assembles the file's bytes. Encoder
 * owns the libwebp objects and frees them with the animation, and fail turns libwebp's error text
 * into a RenderError.
 */
#include "animation.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "render_bitmap.h"

namespace panel_host {

// Keeps the header's limit in step with libwebp's own.
static_assert(webp_size_limit == WEBP_MAX_DIMENSION);

struct WebPAnimation::Encoder {
  ~Encoder() {
    if (encoder != nullptr) WebPAnimEncoderDelete(encoder);
    WebPPictureFree(&picture);
  }

  [[noreturn]] void fail(const std::string& what) {
    std::string m = "cannot make the animation: " + what;
    // libwebp's message is added only when it has one.
    if (const char* why = WebPAnimEncoderGetError(encoder); why != nullptr && *why != '\0') m += std::string(" (") + why + ")";
    throw RenderError(m);
  }

  WebPAnimEncoder* encoder = nullptr;
  WebPPicture picture{};  // one frame's pixels, reused for every frame
  WebPConfig config{};
};

namespace {

long long milliseconds(double seconds) {
  // Written negated so that NaN fails too. Timestamps go to libwebp as int, so INT_MAX
  // milliseconds, about 24.8 days, is the longest.
  if (!(std::isfinite(seconds) && seconds >= 0 && seconds * 1000 <= INT_MAX))
    throw RenderError("cannot time a frame at " + std::to_string(seconds) +
                      " s: a WebP animation lasts at most about 24 days");
  // Rounded to the nearest millisecond: 0.0336 s becomes 34 ms.
  return std::llround(seconds * 1000);
}

// Cairo's RGB24 pixels (native-endian 0x00RRGGBB) as WebP's 0xAARRGGBB.
void copy_pixels(cairo_surface_t* frame, WebPPicture& picture) {
  cairo_surface_flush(frame);
  const unsigned char* data = cairo_image_surface_get_data(frame);
  const int stride = cairo_image_surface_get_stride(frame);
  for (int y = 0; y < picture.height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    uint32_t* out = picture.argb + static_cast<std::ptrdiff_t>(y) * picture.argb_stride;
    // The top byte is forced to 0xFF (opaque), whatever Cairo left in it.
    for (int x = 0; x < picture.width; ++x) out[x] = 0xFF000000u | (row[x] & 0x00FFFFFFu);
  }
}

}  // namespace

WebPAnimation::WebPAnimation() : encoder_(std::make_unique<Encoder>()) {}
WebPAnimation::~WebPAnimation() = default;

void WebPAnimation::add(cairo_surface_t* frame, double start_seconds) {
  const int width = cairo_image_surface_get_width(frame), height = cairo_image_surface_get_height(frame);
  // Checked before anything is set up, so a wrong frame leaves the animation as it was.
  if (cairo_image_surface_get_format(frame) != CAIRO_FORMAT_RGB24)
    throw RenderError("cannot make the animation: a frame is not an opaque RGB picture");
  const long long ms = milliseconds(start_seconds);
  Encoder& e = *encoder_;

  // The first frame fixes the picture's size and creates the encoder.
  if (e.encoder == nullptr) {
    if (width < 1 || height < 1 || width > webp_size_limit || height > webp_size_limit)
      throw RenderError("a " + std::to_string(width) + " x " + std::to_string(height) +
                        " picture is more than WebP holds (at most " + std::to_string(webp_size_limit) +
                        " pixels a side): lower --scale");
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&e.config) || !WebPPictureInit(&e.picture))
      throw RenderError("cannot make the animation: libwebp is not the version panel-host was built with");
    options.anim_params.loop_count = 0;  // play forever
    options.allow_mixed = 0;             // every frame lossless
    e.config.lossless = 1;
    // Method 1 at effort 50: the panel's 121-frame take-off in 3.0 s and
    // 500 kB, against 6.2 s and 483 kB at libwebp's default (method 4);
    // method 0 makes it ten times the size.
    e.config.method = 1;
    // Quality is effort here, since the config is lossless.
    e.config.quality = 50;
    if (!WebPValidateConfig(&e.config)) throw RenderError("cannot make the animation: bad encoder settings");
    e.picture.use_argb = 1;
    e.picture.width = width;
    e.picture.height = height;
    if (!WebPPictureAlloc(&e.picture)) throw RenderError("cannot make the animation: out of memory");
    e.encoder = WebPAnimEncoderNew(width, height, &options);
    if (e.encoder == nullptr) throw RenderError("cannot make the animation: out of memory");
  } else {
    // Only frames after the first are checked against the size and against the last start.
    if (width != e.picture.width || height != e.picture.height)
      throw RenderError("cannot make the animation: its frames differ in size");
    // Example: starts of 0.0101 s and 0.0104 s both round to 10 ms, so the second is refused.
    if (ms <= last_ms_)
      throw RenderError("frames less than a millisecond apart: WebP times frames in whole milliseconds (lower --fps)");
  }

  copy_pixels(frame, e.picture);
  // The frame is numbered from one in the message.
  if (!WebPAnimEncoderAdd(e.encoder, &e.picture, static_cast<int>(ms), &e.config)) e.fail("frame " + std::to_string(frames_ + 1));
  // Updated only after the encoder took the frame, so a failed add leaves the timing as it was.
  last_ms_ = ms;
  ++frames_;
}

std::string WebPAnimation::finish(double end_seconds) {
  Encoder& e = *encoder_;
  if (e.encoder == nullptr) throw RenderError("cannot make an animation of no frames");
  // The end is at least a millisecond past the last start, so the last frame shows. Example: a
  // last start of 4000 ms and an end of 4.0 s give 4001.
  const long long end = std::max(milliseconds(end_seconds), last_ms_ + 1);
  // The max above can pass INT_MAX when the last start is INT_MAX.
  if (end > INT_MAX) throw RenderError("cannot time the last frame's end: a WebP animation lasts at most about 24 days");
  if (!WebPAnimEncoderAdd(e.encoder, nullptr, static_cast<int>(end), nullptr)) e.fail("its end");
  WebPData data;
  WebPDataInit(&data);
  if (!WebPAnimEncoderAssemble(e.encoder, &data)) e.fail("assembling the file");
  // Copied into the string before WebPDataClear frees libwebp's buffer.
  std::string bytes(reinterpret_cast<const char*>(data.bytes), data.size);
  WebPDataClear(&data);
  return bytes;
}

}  // namespace panel_host
