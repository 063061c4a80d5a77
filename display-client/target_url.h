// serve's address as a person gives it: http://HOST:PORT/, HOST:PORT, or a
// display's own address (http://HOST:PORT/display/N), whose window is
// taken where none is given.
#pragma once

#include <optional>
#include <string>

#include "link.h"

namespace panel_display {

struct ServeAddress {
  Target target;
  std::optional<int> window;  // from /display/N
};

// The address, or why it is not one.
std::optional<ServeAddress> parse_serve_address(const std::string& text, std::string& why);

}  // namespace panel_display
