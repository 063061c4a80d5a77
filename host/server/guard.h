// Whatever fails in one of the server's own steps (out of memory, a file
// system that errs) is said once and the server goes on.
#pragma once

#include <exception>
#include <ostream>
#include <string>

namespace panel_host {

class Guard {
 public:
  explicit Guard(std::ostream& err) : err_(err) {}

  template <class Step>
  void operator()(const char* what, Step&& step) {
    try {
      step();
    } catch (const std::exception& e) {
      const std::string said = std::string(what) + ": " + e.what();
      if (said != last_trouble_) err_ << "panel-host: " << said << std::endl;
      last_trouble_ = said;
    }
  }

 private:
  std::ostream& err_;
  std::string last_trouble_;
};

}  // namespace panel_host
