/*
 * Gathers changed parts in one slot per gauge index; the server takes every non-empty slot at
 * once, in index order.
 */
#include "outbox.h"

#include <utility>

namespace panel_host {

void Outbox::add_parts(std::size_t gauge, const Damage& parts) {
  if (parts_.size() <= gauge) parts_.resize(gauge + 1);
  parts_[gauge].add(parts);
}

std::vector<GaugeParts> Outbox::take_parts() {
  std::vector<GaugeParts> out;
  for (std::size_t i = 0; i < parts_.size(); ++i)
    if (!parts_[i].empty()) out.push_back({i, std::exchange(parts_[i], {})});
  return out;
}

}  // namespace panel_host
