#include "toml_text.h"

namespace panel_host {

std::string toml_place(const std::string& file, const toml::source_region& where) {
  return where.begin.line != 0 ? file + ":" + std::to_string(where.begin.line) + ": " : file + ": ";
}

const char* toml_type_text(toml::node_type type, const char* floating) {
  switch (type) {
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return floating;
    case toml::node_type::boolean: return "a boolean";
    case toml::node_type::date: return "a date";
    case toml::node_type::time: return "a time";
    case toml::node_type::date_time: return "a date-time";
    case toml::node_type::array: return "an array";
    case toml::node_type::table: return "a table";
    case toml::node_type::none: break;
  }
  return "nothing";
}

}  // namespace panel_host
