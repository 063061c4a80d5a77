// A gauge's records across the process boundary: the child describes the
// records it drives, and the host builds a copy of them in its own layout
// that the renderer, `dump` and `info` read as they read a gauge loaded
// here. The copy carries no callback the host could call: an update field
// that the gauge sets points at a function that stops the host.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gauge_driver.h"
#include "wire.h"

namespace panel_host {

// Child side: the hello message for a driver's gauge.
wire::Writer describe(const GaugeDriver& driver);
// Child side: the state message after a cycle.
wire::Writer report(const GaugeDriver& driver, const VariableStore& variables);

// Host side: the records of a described gauge, and each cycle's state.
class MirroredGauge {
 public:
  // Throws wire::ProtocolError on a description that does not hold.
  explicit MirroredGauge(const std::string& hello);

  const std::string& name() const { return name_; }
  const std::string& tooltip() const { return tooltip_; }
  const std::vector<ElementState>& elements() const { return elements_; }
  const std::set<uint32_t>& refreshed() const { return refreshed_; }
  // Takes a state message: flags, values and texts into the copy.
  void apply(const std::string& state);

 private:
  // Element `i` of the description, its record and state kept.
  void read_element(wire::Reader& r, uint32_t i);

  std::string name_, tooltip_;
  std::vector<std::unique_ptr<uint8_t[]>> records_;
  std::vector<std::vector<host::NonLinearity>> tables_;
  std::vector<std::unique_ptr<std::array<char, host::text_buffer_capacity>>> texts_;  // string elements only
  std::vector<ElementState> elements_;
  std::set<uint32_t> refreshed_;
};

}  // namespace panel_host
