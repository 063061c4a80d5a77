// A QR code of a short text (a display's address), drawn as an SVG the
// server puts in its pages itself: nothing is fetched from elsewhere.
#pragma once

#include <string>
#include <string_view>

namespace panel_host {

// An <svg> of the code with its quiet zone, `module` CSS pixels a module
// (whole pixels keep its edges sharp);
// `label` is its accessible name. Throws std::runtime_error when the text
// cannot be encoded (too long for a QR code).
std::string qr_svg(std::string_view text, int module, std::string_view label);

}  // namespace panel_host
