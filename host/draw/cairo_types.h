// Cairo's surfaces and contexts held by the host, and the error every
// drawing step throws: what a file needs that hands pictures on without
// drawing them.
#pragma once

#include <cairo.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace panel_host {

// A picture the host cannot draw: the message says which and why.
class RenderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// A surface just made for a width × height picture, held; RenderError
// when Cairo could not make it (too large, out of memory).
inline SurfacePtr checked_picture(cairo_surface_t* made, int width, int height) {
  SurfacePtr s(made);
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS)
    throw RenderError("cannot make a " + std::to_string(width) + " x " + std::to_string(height) + " picture");
  return s;
}

// A new width × height image; RenderError when Cairo cannot make it.
inline SurfacePtr new_picture(int width, int height, cairo_format_t format = CAIRO_FORMAT_RGB24) {
  return checked_picture(cairo_image_surface_create(format, width, height), width, height);
}

// A drawing context on a surface, let go however its scope is left (a
// drawing step may throw). It stands wherever a cairo_t* is asked for.
class CairoContext {
 public:
  explicit CairoContext(cairo_surface_t* target) : cr_(cairo_create(target)) {}
  ~CairoContext() { cairo_destroy(cr_); }
  CairoContext(const CairoContext&) = delete;
  CairoContext& operator=(const CairoContext&) = delete;
  operator cairo_t*() const { return cr_; }

 private:
  cairo_t* cr_;
};

}  // namespace panel_host
