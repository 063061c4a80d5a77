/*
 * Turns an X-Plane profile into the datarefs to subscribe to and decodes X-Plane's RREF replies
 * into variable values. read_xplane_profile checks each [datarefs] entry, keeps the entries in
 * file order and gives each distinct dataref one request index. XPlaneDecoder builds one request
 * per index and, for each reply, maps every index back to all entries sharing that dataref,
 * applying each entry's factor and offset. rref_request builds the request's bytes and
 * read_rref_reply checks a reply's.
 */
#include "xplane.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <map>
#include <toml++/toml.h>

#include "little_endian.h"
#include "shipped_files.h"
#include "toml_text.h"
#include "udp.h"

extern "C" {
// Start and end of the built-in profile text in the binary; its length is their difference and no
// terminating NUL is relied on.
extern const char zaz_xplane_profile_begin[], zaz_xplane_profile_end[];
}

namespace panel_host {

namespace {

// Takes a TOML integer or float as a double; NaN and infinity are refused, so neither factor nor
// offset can be one.
double number(const std::string& file, const std::string& name, const char* what, const toml::node& node) {
  double v = 0;
  if (const auto* i = node.as_integer()) v = static_cast<double>(i->get());
  else if (const auto* f = node.as_floating_point()) v = f->get();
  else throw FeedError(toml_place(file, node.source()) + "the " + what + " of '" + name + "' must be a number");
  if (!std::isfinite(v)) throw FeedError(toml_place(file, node.source()) + "the " + what + " of '" + name + "' must be finite");
  return v;
}

DatarefEntry entry(const std::string& file, const std::string& name, const toml::node& node) {
  DatarefEntry e;
  e.name = name;
  // Kept so the entries can be put back in file order, since TOML tables do not keep it.
  e.line = static_cast<int>(node.source().begin.line);
  const std::string there = toml_place(file, node.source());
  // A bare string is the path with factor 1 and offset 0; a table must name dataref and may add
  // factor and offset, and any other key or value type throws.
  if (const auto* s = node.as_string()) {
    e.dataref = s->get();
  } else if (const auto* t = node.as_table()) {
    bool has_dataref = false;
    for (const auto& [k, v] : *t) {
      if (k.str() == "dataref") {
        const auto* s = v.as_string();
        if (s == nullptr) throw FeedError(toml_place(file, v.source()) + "the dataref of '" + name + "' must be a string");
        e.dataref = s->get();
        has_dataref = true;
      } else if (k.str() == "factor") {
        e.factor = number(file, name, "factor", v);
      } else if (k.str() == "offset") {
        e.offset = number(file, name, "offset", v);
      } else {
        throw FeedError(toml_place(file, k.source()) + "unknown key '" + std::string(k.str()) + "' for '" + name +
                        "': it has dataref, factor and offset");
      }
    }
    if (!has_dataref) throw FeedError(there + "'" + name + "' names no dataref");
  } else {
    throw FeedError(there + "'" + name + "' must be a dataref's path or { dataref = \"...\", factor = ..., offset = ... }");
  }
  if (const std::string problem = dataref_problem(e.dataref); !problem.empty())
    throw FeedError(there + "the dataref of '" + name + "': " + problem);
  return e;
}

// Little-endian: byte 3 is shifted in first, so bytes 01 00 00 00 read as 1. The caller must pass
// at least 4 bytes.
uint32_t get32(std::string_view d) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(d[static_cast<std::size_t>(i)]);
  return v;
}

}  // namespace

std::string dataref_problem(std::string_view dataref) {
  if (dataref.empty()) return "it is empty";
  // The path travels NUL-terminated in a 400-byte field.
  if (dataref.size() >= rref_path_bytes)
    return std::to_string(dataref.size()) + " bytes, longer than the " + std::to_string(rref_path_bytes - 1) +
           " a request holds";
  // Refuses space, control bytes, DEL and any byte beyond ASCII.
  for (char c : dataref)
    if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7F)
      return "'" + printable(dataref) + "' holds a space or a byte that is not printable ASCII";
  // Only the first '[' is checked: after it must come digits and then a final ']', so "a[0]"
  // passes while "a[]", "[0]", "a[0]x" and "a[0][1]" fail.
  if (const auto open = dataref.find('['); open != std::string_view::npos) {
    const std::string_view element = dataref.substr(open + 1);
    const bool digits = element.size() >= 2 && element.back() == ']' &&
                        std::all_of(element.begin(), element.end() - 1, [](char c) { return c >= '0' && c <= '9'; });
    if (open == 0 || !digits) return "'" + printable(dataref) + "': an array element is written path[i]";
  }
  return {};
}

XPlaneProfile read_xplane_profile(const std::string& text, const std::string& file) {
  XPlaneProfile x;
  // The common tables first: a file that is not TOML is told as for FlightGear.
  x.profile = read_profile(text, file, {"datarefs"});
  // The same text is parsed again here to reach the [datarefs] table itself.
  const toml::table root = toml::parse(text, file);
  const toml::node* node = root.get("datarefs");
  if (node == nullptr)
    throw FeedError(file + ": no [datarefs]: the X-Plane profile names the dataref each variable comes from");
  const toml::table* table = node->as_table();
  if (table == nullptr) throw FeedError(toml_place(file, node->source()) + "'datarefs' must be a table: [datarefs]");
  // Each entry is checked as it is read; the first bad one throws.
  for (const auto& [key, value] : *table) x.entries.push_back(entry(file, std::string(key.str()), value));
  if (x.entries.empty()) throw FeedError(toml_place(file, node->source()) + "[datarefs] names no dataref");
  // TOML tables come back sorted by key; the file's order is the one its
  // reader sees, and the order of our requests.
  std::stable_sort(x.entries.begin(), x.entries.end(),
                   [](const DatarefEntry& a, const DatarefEntry& b) { return a.line < b.line; });
  // Deduplicates by path: entries a = "x", b = "y", c = "x" give datarefs ["x", "y"] and
  // request_of [0, 1, 0], so "x" is asked for once and feeds both a and c. The index stored is
  // datarefs.size() at first insertion, which is the order of first mention.
  std::map<std::string, std::size_t> index;
  for (const DatarefEntry& e : x.entries) {
    const auto [it, added] = index.try_emplace(e.dataref, x.datarefs.size());
    if (added) x.datarefs.push_back(e.dataref);
    x.request_of.push_back(it->second);
  }
  return x;
}

XPlaneProfile load_xplane_profile(const std::string& path) {
  return read_xplane_profile(read_feed_file(path, "the X-Plane profile"), path);
}

std::string_view built_in_xplane_profile() {
  return {zaz_xplane_profile_begin, static_cast<std::size_t>(zaz_xplane_profile_end - zaz_xplane_profile_begin)};
}

std::string shipped_xplane_profile() {
  const std::filesystem::path p = std::filesystem::path(shipped_directory("feeds")) / "xplane" / "profile.toml";
  std::error_code ec;
  // The error_code overload turns a missing folder or a failed check into an empty string instead
  // of an exception.
  return std::filesystem::is_regular_file(p, ec) ? p.string() : std::string();
}

std::string rref_request(int32_t frequency, int32_t index, std::string_view dataref) {
  // Five bytes with the NUL; the explicit length keeps the NUL, which the one-argument constructor
  // would stop at.
  std::string out("RREF\0", 5);
  put32(out, static_cast<uint32_t>(frequency));
  put32(out, static_cast<uint32_t>(index));
  // At most 399 bytes of the path, so the padding below always leaves a NUL after it; 5 + 4 + 4 +
  // 400 makes the 413 bytes of rref_request_bytes.
  out.append(dataref.substr(0, rref_path_bytes - 1));
  out.resize(rref_request_bytes, '\0');
  return out;
}

bool read_rref_reply(std::string_view d, std::vector<std::pair<int32_t, float>>& pairs, std::string& why) {
  // A datagram shorter than 4 bytes is not judged by its header but falls to the size check below.
  if (!d.starts_with("RREF") && d.size() >= 4) {
    why = "not an RREF reply: it begins '" + printable(d.substr(0, 5)) + "'";
    return false;
  }
  // 13 is the 5-byte header plus one pair; 21 bytes hold two pairs, while 17 fails as (17 - 5) % 8
  // is 4.
  if (d.size() < 13 || (d.size() - 5) % 8 != 0) {
    why = std::to_string(d.size()) + (d.size() == 1 ? " byte" : " bytes") +
          ": an RREF reply is 5 bytes, then 8 for each value";
    return false;
  }
  // Cleared only after both checks pass, so a rejected datagram leaves pairs as they were.
  pairs.clear();
  for (std::size_t at = 5; at < d.size(); at += 8)
    pairs.emplace_back(static_cast<int32_t>(get32(d.substr(at))), std::bit_cast<float>(get32(d.substr(at + 4))));
  return true;
}

boost::asio::ip::udp::endpoint parse_xplane_address(const std::string& address) {
  // Every error carries the address as given and the expected form.
  const auto bad = [&address](const std::string& why) {
    return FeedError("--feed " + address + ": " + why +
                     " (expected xplane:[HOST:]PORT, X-Plane's receiving port, e.g. xplane:49000 or "
                     "xplane:192.168.1.20:49000)");
  };
  if (!names_xplane(address)) throw bad("not an X-Plane feed");
  const auto where = host_and_port(address == "xplane" ? "127.0.0.1:49000" : address.substr(7), bad);
  if (where.port() == 0) throw bad("X-Plane receives on a port of its own, not port 0");
  // The requests go to one machine, and its answers come back from it.
  if (where.address().is_unspecified() || where.address().is_multicast())
    throw bad("X-Plane cannot be asked at " + where.address().to_string());
  return where;
}

XPlaneDecoder::XPlaneDecoder(XPlaneProfile profile) : profile_(std::move(profile)) {
  // One slot per request index, each listing the positions of the entries it feeds, in file order.
  feeds_.resize(profile_.datarefs.size());
  for (std::size_t i = 0; i < profile_.entries.size(); ++i) {
    const DatarefEntry& e = profile_.entries[i];
    const std::size_t index = profile_.request_of[i];
    // One source per entry at the entry's own position, so the source numbers in values index
    // entries and sources alike.
    sources_.push_back({e.name, "index " + std::to_string(index) + " (" + e.dataref + ")",
                        profile_.profile.file + ":" + std::to_string(e.line) + ": "});
    feeds_[index].push_back(i);
  }
}

DatagramVerdict XPlaneDecoder::decode(std::string_view datagram, Values& values, std::string& why) {
  if (!read_rref_reply(datagram, pairs_, why)) return DatagramVerdict::rejected;
  // Every index is checked before values is touched, so a reply with one unknown index is rejected
  // whole and values keeps the previous set.
  for (const auto& [index, value] : pairs_)
    if (index < 0 || static_cast<std::size_t>(index) >= feeds_.size()) {
      why = "index " + std::to_string(index) + ", which was never asked for";
      return DatagramVerdict::rejected;
    }
  values.clear();
  for (const auto& [index, value] : pairs_)
    for (const std::size_t source : feeds_[static_cast<std::size_t>(index)]) {
      const DatarefEntry& e = profile_.entries[source];
      // One value goes to every entry sharing its dataref; mach with factor 20480 and a reply of
      // 0.5 gives 10240.
      values.emplace_back(source, static_cast<double>(value) * e.factor + e.offset);
    }
  return DatagramVerdict::data_set;
}

std::vector<std::string> XPlaneDecoder::requests(bool on) const {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < profile_.datarefs.size(); ++i)
    out.push_back(rref_request(on ? xplane_rate : 0, static_cast<int32_t>(i), profile_.datarefs[i]));
  return out;
}

}  // namespace panel_host
