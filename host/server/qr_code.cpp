/*
 * Encodes the text with libqrencode at medium error correction and draws the result as one SVG: a
 * white square covering the code plus a four-module quiet zone, and a single black path in which
 * each horizontal run of dark modules is one closed rectangle. The viewBox counts modules and the
 * width and height count CSS pixels, so `module` only scales the picture.
 */
#include "qr_code.h"

#include <qrencode.h>

#include <memory>
#include <stdexcept>

namespace panel_host {

namespace {

// Replaces the four characters that could end or break the quoted aria-label attribute; every
// other byte passes through unchanged.
std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string qr_svg(std::string_view text, int module, std::string_view label) {
  // Medium correction: a screen's glare or a scratch still reads.
  const std::string s(text);
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(QRcode_encodeString8bit(s.c_str(), 0, QR_ECLEVEL_M),
                                                      &QRcode_free);
  if (!code) throw std::runtime_error("a QR code cannot hold " + std::to_string(text.size()) + " characters");
  constexpr int quiet = 4;  // modules of white around it, as readers expect
  const int n = code->width;
  const int side = n + 2 * quiet;
  std::string path;
  // One rectangle a run of dark modules keeps the SVG small.
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n;) {
      // In libqrencode's output, bit 0 of each byte marks a dark module; the higher bits describe
      // its role and are ignored here.
      if (!(code->data[y * n + x] & 1)) {
        ++x;
        continue;
      }
      int run = 1;
      while (x + run < n && (code->data[y * n + x + run] & 1)) ++run;
      // A run of 3 dark modules starting at x=2 on row 0 becomes "M6 4h3v1h-3z", because both
      // coordinates are shifted by the quiet zone.
      path += "M" + std::to_string(x + quiet) + " " + std::to_string(y + quiet) + "h" + std::to_string(run) + "v1h-" +
              std::to_string(run) + "z";
      x += run;
    }
  // A 21-module code gives side 29; with module 3 it is drawn 87 pixels square.
  const std::string px = std::to_string(side * module), view = std::to_string(side);
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"qr\" role=\"img\" aria-label=\"" + escaped(label) +
         "\" width=\"" + px + "\" height=\"" + px + "\" viewBox=\"0 0 " + view + " " + view +
         "\" shape-rendering=\"crispEdges\"><rect width=\"" + view + "\" height=\"" + view +
         "\" fill=\"#fff\"/><path fill=\"#000\" d=\"" + path + "\"/></svg>";
}

}  // namespace panel_host
