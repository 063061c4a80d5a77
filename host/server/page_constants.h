// The page's constants.js: what the page and the server must agree on
// (paths, limits, the layout of binary frames), written from the server's
// own constants so that there is one home for each.
#pragma once

#include <string>

namespace panel_host {

std::string page_constants_js();

}  // namespace panel_host
