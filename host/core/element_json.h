// An element as `dump` prints it and the live bench's inspector shows it.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>

#include "gauge_driver.h"

namespace panel_host {

// A number as JSON; values that are not finite as "nan", "inf", "-inf".
nlohmann::ordered_json json_number(double v);

// Index, kind, bitmap, position, flags, hidden, bright, and what its
// callbacks returned (value, value_x, value_y) or wrote (text).
nlohmann::ordered_json element_json(std::size_t index, const ElementState& state);

}  // namespace panel_host
