/*
 * Works out which tokens move each element: first what each element's record names, then, in a
 * separate copy of the gauge, by holding variables at base values and moving one refreshed token
 * at a time.
 */
#include "probe.h"

#include "catalogue.h"
#include "damage.h"
#include "open_gauge.h"

namespace panel_host {

namespace {

// Values the probe holds every variable at: the middle of its range,
// power on.
double probe_base(uint32_t token) {
  // Power is held on; ranged variables sit mid-range, e.g. left_n1 (0..120) at 60; tokens missing
  // from the catalogue at 0.
  if (const Variable* v = find_variable(token)) return v->power ? 1.0 : (v->min + v->max) / 2;
  return 0.0;
}

double probe_moved(uint32_t token) {
  // Differs from the base: power off, 80% of the range (left_n1 gives 96), or 1000 for unknown
  // tokens.
  if (const Variable* v = find_variable(token)) return v->power ? 0.0 : v->min + (v->max - v->min) * 0.8;
  return 1000.0;
}

}  // namespace

std::vector<std::set<uint32_t>> probe_sources(const std::string& path, const RunningGauge& gauge) {
  std::vector<std::set<uint32_t>> sources(gauge.elements().size());
  for (std::size_t i = 0; i < gauge.elements().size(); ++i)
    for (uint32_t t : element_sources(gauge.elements()[i].record))
      if (t != 0) sources[i].insert(t);
  try {
    auto copy = open_gauge(path, Placement::child);
    std::map<uint32_t, double> base;
    for (const Variable& v : catalogue()) base[v.token] = probe_base(v.token);
    copy->variables().assign(base);
    copy->run(2);  // past the first draw
    // Refreshed tokens the catalogue lacks get a base value too.
    for (uint32_t t : copy->refreshed_tokens())
      if (!base.contains(t)) base[t] = probe_base(t);
    copy->variables().assign(base);
    copy->cycle();
    std::vector<std::string> before;
    for (const ElementState& s : copy->elements()) before.push_back(element_state(s));
    // Each pass starts from base, so token t is the only value that differs from the state
    // recorded in before.
    for (uint32_t t : copy->refreshed_tokens()) {
      auto moved = base;
      moved[t] = probe_moved(t);
      copy->variables().assign(moved);
      copy->cycle();
      const auto& elements = copy->elements();
      // The bounds cover a copy whose element count differs from the probed gauge.
      for (std::size_t i = 0; i < elements.size() && i < sources.size() && i < before.size(); ++i)
        if (element_state(elements[i]) != before[i]) sources[i].insert(t);
    }
  } catch (const std::exception&) {
    // A gauge that cannot be probed still runs; its inspector names less.
  }
  return sources;
}

}  // namespace panel_host
