// What every reader of a TOML file (scenarios, feed profiles, serve's
// config) says the same way: where in the file, and what a value is.
#pragma once

#include <string>
#include <string_view>
#include <toml++/toml.h>

namespace panel_host {

// "FILE:LINE: " where the region has a line, else "FILE: ".
std::string toml_place(const std::string& file, const toml::source_region& where);

// What a value is, as a message names it ("a string", "an integer"); a
// floating-point one is `floating` ("a number", "a number with a fraction").
const char* toml_type_text(toml::node_type type, const char* floating = "a number");

// The text parsed as a TOML file named `file`; a syntax error thrown as an
// Error saying "FILE:LINE: what".
template <class Error>
toml::table parse_toml(std::string_view text, const std::string& file) {
  try {
    return toml::parse(text, file);
  } catch (const toml::parse_error& e) {
    throw Error(file + ":" + std::to_string(e.source().begin.line) + ": " + std::string(e.description()));
  }
}

}  // namespace panel_host
