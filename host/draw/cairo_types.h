// Cairo's surfaces held by the host, and the error every drawing step
// throws: what a file needs that hands pictures on without drawing them.
#pragma once

#include <cairo.h>

#include <memory>
#include <stdexcept>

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

}  // namespace panel_host
