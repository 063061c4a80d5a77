// A timeline's frames as one animated WebP, lossless, each frame the whole
// picture: what `render` and `panel` write to a .webp file.
#pragma once

#include <cairo.h>

#include <memory>
#include <string>

namespace panel_host {

// The largest width or height a WebP picture can have.
inline constexpr int webp_size_limit = 16383;

// Frames go in in time order, all of one size, as Cairo RGB24 surfaces
// (every picture panel-host draws is opaque); each shows from its start until the next one's (the last until
// the end given to finish()). WebP times frames in whole milliseconds, so
// two starts must be at least a millisecond apart. Throws RenderError.
class WebPAnimation {
 public:
  WebPAnimation();
  ~WebPAnimation();
  WebPAnimation(const WebPAnimation&) = delete;
  WebPAnimation& operator=(const WebPAnimation&) = delete;

  void add(cairo_surface_t* frame, double start_seconds);
  int frames() const { return frames_; }

  // The file's bytes. A single frame makes a still picture.
  std::string finish(double end_seconds);

 private:
  struct Encoder;
  std::unique_ptr<Encoder> encoder_;
  int frames_ = 0;
  long long last_ms_ = 0;
};

}  // namespace panel_host
