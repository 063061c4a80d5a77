// HTTP: the page's files, the displays' pages and QR codes, and the panel
// picture. No path from a request reaches the file system.
#pragma once

#include <string>
#include <string_view>

namespace panel_host {

class Bench;
class Listener;

class Routes {
 public:
  struct Response {
    unsigned status;
    std::string type;
    std::string body;
  };

  Routes(Bench& bench, const Listener& listener) : bench_(bench), listener_(listener) {}
  Response respond(std::string_view target) const;

 private:
  std::string displays_json() const;

  Bench& bench_;
  const Listener& listener_;
};

}  // namespace panel_host
