#include "routes.h"

#include <cstdio>
#include <vector>

#include "access.h"
#include "bench.h"
#include "listener.h"
#include "page_constants.h"
#include "page_files.h"
#include "qr_code.h"

namespace panel_host {

Routes::Response Routes::respond(std::string_view target) const {
  std::string_view path = target_path(target);
  if (path == "/") path = "/index.html";
  if (path == "/constants.js") return {200, "text/javascript; charset=utf-8", page_constants_js()};
  for (const PageFile& file : page_files())
    if (file.path == path) return {200, std::string(file.type), std::string(file.bytes)};
  if (path == "/display" || path == "/display/") return {200, "text/html; charset=utf-8", display_list()};
  if (path.starts_with("/display/")) {
    std::string_view n = path.substr(9);
    // A display's address as a QR code, for the bench page's list.
    const bool qr = n.ends_with("/qr.svg");
    if (qr) n.remove_suffix(7);
    int number = -1;
    if (!n.empty() && n.size() <= 9 && n.find_first_not_of("0123456789") == std::string_view::npos)
      number = std::stoi(std::string(n));
    if (number >= 0 && bench_.displays().window(number) != nullptr && qr) {
      const std::string address = listener_.reach().shown() + "/display/" + std::to_string(number);
      return {200, "image/svg+xml", qr_svg(address, 3, address)};
    }
    if (number >= 0 && bench_.displays().window(number) != nullptr)
      for (const PageFile& file : page_files())
        if (file.path == "/display.html") return {200, std::string(file.type), std::string(file.bytes)};
    return {404, "text/plain; charset=utf-8", "no such window: /display/ lists them\n"};
  }
  if (path == "/panel.png") {
    try {
      return {200, "image/png", bench_.panel_png()};
    } catch (const std::exception& e) {
      return {500, "text/plain; charset=utf-8", std::string("the panel could not be drawn: ") + e.what() + "\n"};
    }
  }
  return {404, "text/plain; charset=utf-8", "not found\n"};
}

// The windows a display may show, each a link, its address and a QR code
// of it for a tablet's camera; the other addresses it answers at beside.
std::string Routes::display_list() const {
  const auto escape = [](std::string_view text) {
    std::string out;
    for (char c : text) {
      switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
      }
    }
    return out;
  };
  const auto units = [](double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return std::string(text);
  };
  const Reach where = listener_.reach();
  std::vector<std::string> origins{where.shown()};
  for (const std::string& o : where.others)
    if (o != origins.front()) origins.push_back(o);
  std::string html =
      "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>Displays · panel-host</title><link rel=\"icon\" href=\"data:,\"><link rel=\"stylesheet\" href=\"/display.css\"></head>\n"
      "<body class=\"list\"><h1>Displays</h1>\n<p>Open a window on the screen that shows it, or point a tablet's "
      "camera at its code; a double click or tap makes it full screen.</p>\n<ul>\n";
  for (const WindowLayout& w : bench_.displays().windows()) {
    const std::string path = "/display/" + std::to_string(w.number);
    const std::string address = origins.front() + path;
    html += "<li data-testid=\"display-entry\" data-address=\"" + escape(address) + "\"><a href=\"" + path + "\">" +
            escape(w.title) + "</a> <span>window " + std::to_string(w.number) + " · " + units(w.width) + " × " +
            units(w.height) + "</span>\n<figure>" + qr_svg(address, 4, address) + "<figcaption><a href=\"" +
            escape(address) + "\">" + escape(address) + "</a>";
    for (std::size_t i = 1; i < origins.size(); ++i)
      html += "<br><a href=\"" + escape(origins[i] + path) + "\">" + escape(origins[i] + path) + "</a>";
    html += "</figcaption></figure></li>\n";
  }
  html += "</ul>\n<p><a href=\"/\">The bench</a></p>\n</body></html>\n";
  return html;
}

}  // namespace panel_host
