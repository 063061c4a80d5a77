/*
 * Draws a panel window: its background colour, then an optional BMP bitmap stretched over it, then
 * each gauge, either as a picture fetched from gauge_picture at its placed pixel size or as a grey
 * placeholder box with wrapped text. WindowBackdrop reads and decodes the bitmap once and keeps a
 * reason string when it cannot, and backdrop_warnings builds one per window to turn those reasons
 * into messages. draw_window makes a black canvas and hands it to paint_window, which clips to the
 * fitted window rectangle and skips gauges that fall outside it or the clip.
 */
#include "window_picture.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "dib.h"
#include "files.h"
#include "text.h"

namespace panel_host {

namespace {

// A panel background is a screen or two of 24-bit pixels; more is not one.
constexpr std::size_t backdrop_limit = 64u << 20;
// Size of the BMP file header that sits in front of the DIB.
constexpr std::size_t file_header = 14;

std::optional<std::vector<uint8_t>> read_bytes(const std::string& path) {
  try {
    // Any FileError, including a file over backdrop_limit (64 MiB), becomes nullopt, which the
    // constructor reports as unreadable or too large.
    return read_file_bytes(path, backdrop_limit);
  } catch (const FileError&) {
    return std::nullopt;
  }
}

// The DIB of a .bmp file, its pixels where its file header says they are
// (a gap after the palette is allowed).
std::optional<std::vector<uint8_t>> dib_of(const std::vector<uint8_t>& file) {
  // A file shorter than the 14-byte header, or one not starting with 'BM', is not a BMP.
  if (file.size() < file_header || file[0] != 'B' || file[1] != 'M') return std::nullopt;
  std::vector<uint8_t> dib(file.begin() + file_header, file.end());
  // The little-endian pixel offset stored in bytes 10 to 13 of the file header.
  const uint64_t pixels_at = file[10] | (file[11] << 8) | (file[12] << 16) | (uint64_t{file[13]} << 24);
  try {
    // Where the pixels would lie if they followed the DIB header and palette directly, counted
    // from the start of the file.
    const uint64_t expected = read_dib_header(dib).pixel_offset() + file_header;
    // Only an offset past that point and within the file is taken as a gap. For example, with
    // expected 54 and a stored offset of 60, the DIB keeps its first 40 bytes and the pixels from
    // byte 60 on are appended, so the decoder finds them where it expects. Any other offset leaves
    // the DIB as it is.
    if (pixels_at != expected && pixels_at >= expected && pixels_at <= file.size()) {
      dib.resize(static_cast<std::size_t>(expected - file_header));
      dib.insert(dib.end(), file.begin() + static_cast<std::ptrdiff_t>(pixels_at), file.end());
    }
  } catch (const FormatError&) {
    return std::nullopt;
  }
  return dib;
}

SurfacePtr surface_of(const Pixels& p) {
  SurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.width, p.height));
  // A surface cairo cannot create, for example one too large, gives null, which the constructor
  // reports as "too large to draw".
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  // Cairo needs a flush before its pixel memory is written directly and mark_dirty after, so it
  // sees the new contents.
  cairo_surface_flush(s.get());
  unsigned char* data = cairo_image_surface_get_data(s.get());
  const int stride = cairo_image_surface_get_stride(s.get());
  // Rows are copied one by one because the surface's stride may be wider than width pixels.
  for (int y = 0; y < p.height; ++y)
    std::copy_n(p.rgb.begin() + static_cast<std::ptrdiff_t>(y) * p.width, p.width,
                reinterpret_cast<uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride));
  cairo_surface_mark_dirty(s.get());
  return s;
}

constexpr const char* placeholder_font = "DejaVu Sans Condensed";
// More than a box shows; a longer line from a panel.cfg is cut here so
// that wrapping it costs nothing.
constexpr std::size_t placeholder_text_limit = 400;

std::string shortened(const std::string& text) {
  // A text longer than 400 characters keeps its first 400 and gains "...".
  return text.size() <= placeholder_text_limit ? text : text.substr(0, placeholder_text_limit) + "...";
}

// Greedy lines of at most `width` pixels: broken at spaces, and a word
// wider than the box (a long name or path) broken after a '!', '/', '_' or
// '.' where one fits, else where it must.
std::vector<std::string> wrapped(const std::string& text, const TextFace& face, double width) {
  std::vector<std::string> lines;
  std::string line;
  // A string fits when the face's advance for it is no wider than the box.
  const auto fits = [&](const std::string& s) { return face.advance(s.c_str(), s.size()) <= width; };
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t space = text.find(' ', at);
    std::string word = text.substr(at, space == std::string::npos ? std::string::npos : space - at);
    at = space == std::string::npos ? text.size() : space + 1;
    // A word is added to the current line when the joined text still fits. Otherwise the line is
    // ended and the word starts a new one.
    const std::string joined = line.empty() ? word : line + " " + word;
    if (fits(joined)) {
      line = joined;
      continue;
    }
    if (!line.empty()) lines.push_back(line);
    line.clear();
    while (!word.empty() && !fits(word)) {
      // n starts at 1, so each pass takes at least one character, and the loop ends even when a
      // single character is wider than the box.
      std::size_t n = 1;
      while (n < word.size() && fits(word.substr(0, n + 1))) ++n;
      // The last soft break ('!', '/', '\', '_' or '.') within the n characters that fit.
      const std::size_t soft = word.find_last_of("!/\\_.", n - 1);
      // The word is cut just after that character, unless it is the word's first character or
      // already the last one that fits.
      if (soft != std::string::npos && soft + 1 < n && soft > 0) n = soft + 1;
      lines.push_back(word.substr(0, n));
      word.erase(0, n);
    }
    // Whatever is left of the word, which now fits, begins the next line.
    line = word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

WindowBackdrop::WindowBackdrop(const WindowLayout& window) {
  // With no background file, problem_ stays empty and bitmap_ null.
  if (window.background_file.empty()) return;
  // Whatever the reason, the window keeps its colour.
  const auto file = read_bytes(window.background_file);
  if (!file) {
    // Each failure sets problem_ and leaves bitmap_ null, so only the window's colour is drawn.
    problem_ = "cannot be read, or is larger than 64 MiB";
    return;
  }
  const auto dib = dib_of(*file);
  if (!dib) {
    problem_ = "not a BMP file";
    return;
  }
  try {
    bitmap_ = surface_of(decode_bitmap(*dib));
    if (!bitmap_) problem_ = "too large to draw";
  } catch (const RenderError& e) {
    problem_ = e.what();
  }
}

std::vector<std::string> backdrop_warnings(const PanelConfig& panel, const std::vector<WindowLayout>& windows) {
  std::vector<std::string> out;
  for (const WindowLayout& w : windows) {
    const PanelWindow* asked = nullptr;
    for (const PanelWindow& pw : panel.windows)
      if (pw.number == w.number) asked = &pw;
    // Only windows whose panel.cfg entry names a bitmap can be warned about.
    if (asked == nullptr || asked->file.empty()) continue;
    const std::string window = "window " + two_digits(w.number);
    // The config names a file, but the layout found none to use.
    if (w.background_file.empty()) {
      out.push_back(window + ": no background bitmap " + asked->file + " in " + panel.folder);
    } else if (const WindowBackdrop backdrop(w); backdrop.bitmap() == nullptr) {
      out.push_back(window + ": the background bitmap " + asked->file + " " + backdrop.problem() +
                    ": the window keeps its colour");
    }
  }
  return out;
}

void draw_placeholder(cairo_t* cr, const PixelRect& where, const std::string& label, const std::string& reason,
                      FontBook& fonts) {
  // A box's width and height are at least 1, so the sizes derived from them never reach zero.
  const double x = where.x, y = where.y, w = std::max(where.w, 1), h = std::max(where.h, 1);
  cairo_save(cr);
  cairo_rectangle(cr, x, y, w, h);
  cairo_clip(cr);
  cairo_set_source_rgb(cr, 0.22, 0.22, 0.22);
  cairo_paint(cr);
  // The outline width grows with the box. For a 300 × 200 box it is round(200 / 120) = 2.
  const double line = std::max(1.0, std::round(std::min(w, h) / 120));
  cairo_set_line_width(cr, line);
  // The stroke is inset by half its width so that all of it lies inside the clip.
  cairo_rectangle(cr, x + line / 2, y + line / 2, w - line, h - line);
  cairo_set_source_rgb(cr, 0.55, 0.55, 0.55);
  cairo_stroke(cr);

  // Grows with the box; smaller when the words would not fit, down to what
  // can still be read, and clipped below that.
  const double largest = std::clamp(std::round(std::min(w, h) / 14), 9.0, 20.0);
  const TextFace* bold = nullptr;
  const TextFace* plain = nullptr;
  double pad = 0, size = largest;
  std::vector<std::string> label_lines, reason_lines;
  // The font shrinks one unit at a time until the text fits the height. Below 9 it stops and the
  // text is clipped.
  for (;; --size) {
    pad = std::round(size * 0.6) + line;
    bold = &fonts.face(placeholder_font, 700, size);
    plain = &fonts.face(placeholder_font, 400, size);
    label_lines = wrapped(shortened(label), *bold, w - 2 * pad);
    reason_lines = wrapped(shortened(reason), *plain, w - 2 * pad);
    // Two label lines and one reason line at size 14 with a 2-pixel outline: pad = round(8.4) + 2
    // = 10, so 3 × 17.5 + 7 + 20 = 79.5.
    const double tall = (label_lines.size() + reason_lines.size()) * size * 1.25 + size * 0.5 + 2 * pad;
    if (tall <= h || size <= 9) break;
  }
  double baseline = y + pad + bold->ascent();
  for (const auto& [face, lines, grey] :
       {std::tuple(bold, &label_lines, 0.92), std::tuple(plain, &reason_lines, 0.72)}) {
    cairo_set_source_rgb(cr, grey, grey, grey);
    for (const std::string& l : *lines) {
      // Drawing stops once a line's top would start below the box.
      if (baseline - face->ascent() > y + h) break;
      face->draw(cr, l.c_str(), l.size(), x + pad, std::round(baseline), x + w - pad);
      baseline += size * 1.25;
    }
    // Half a line separates the label from the reason.
    baseline += size * 0.5;
  }
  cairo_restore(cr);
}

SurfacePtr draw_window(const WindowLayout& window, const WindowBackdrop& backdrop, int canvas_w, int canvas_h,
                       const Fit& fit, const GaugePicture& gauge_picture, FontBook& fonts) {
  SurfacePtr canvas = new_picture(std::max(canvas_w, 1), std::max(canvas_h, 1));
  {
    CairoContext cr(canvas.get());
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    paint_window(cr, window, backdrop, fit, gauge_picture, fonts);
  }
  cairo_surface_flush(canvas.get());
  return canvas;
}

void paint_window(cairo_t* cr, const WindowLayout& window, const WindowBackdrop& backdrop, const Fit& fit,
                  const GaugePicture& gauge_picture, FontBook& fonts) {
  cairo_save(cr);
  const PixelRect& r = fit.window;
  cairo_rectangle(cr, r.x, r.y, r.w, r.h);
  // The clip intersects any clip the caller set, so paint_window never paints outside either one.
  cairo_clip(cr);
  const auto& bg = window.background;
  cairo_set_source_rgb(cr, bg[0] / 255.0, bg[1] / 255.0, bg[2] / 255.0);
  cairo_paint(cr);

  if (cairo_surface_t* b = backdrop.bitmap()) {
    const int bw = cairo_image_surface_get_width(b), bh = cairo_image_surface_get_height(b);
    cairo_save(cr);
    cairo_translate(cr, r.x, r.y);
    // The bitmap is stretched to the window's rectangle on each axis separately, whatever its
    // aspect ratio.
    cairo_scale(cr, static_cast<double>(r.w) / bw, static_cast<double>(r.h) / bh);
    cairo_set_source_surface(cr, b, 0, 0);
    // Edge pixels stretch to the window's edge instead of fading out.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
  }

  // Only what lies in the clip is drawn: a gauge outside it is not asked for.
  double cx0, cy0, cx1, cy1;
  // The extents of the combined clip, used below to skip gauges that would be cut away entirely.
  cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
  for (const PlacedGauge& g : window.gauges) {
    const PixelRect p = place_gauge(g, fit.scale, r.x, r.y);
    // Wholly outside the window: nothing of it shows, nothing to draw.
    if (p.x >= r.x + r.w || p.y >= r.y + r.h || p.x + p.w <= r.x || p.y + p.h <= r.y) continue;
    if (p.x >= cx1 || p.y >= cy1 || p.x + p.w <= cx0 || p.y + p.h <= cy0) continue;
    // A negative module means the layout gave no picture, and g.reason says why.
    if (g.module < 0) {
      draw_placeholder(cr, p, g.label, g.reason, fonts);
      continue;
    }
    // The gauge is asked for a picture at its exact placed size, so nothing is scaled.
    cairo_surface_t* picture = gauge_picture(g.module, p.w, p.h);
    if (picture == nullptr) {
      draw_placeholder(cr, p, g.label, "not drawn yet", fonts);
      continue;
    }
    cairo_set_source_surface(cr, picture, p.x, p.y);
    cairo_rectangle(cr, p.x, p.y, p.w, p.h);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

}  // namespace panel_host
