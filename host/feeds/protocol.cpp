/*
 * Reads FlightGear generic-protocol XML into a GenericProtocol, parses datagrams back into
 * numbers, and can produce the datagram FlightGear would send. ProtocolReader walks PropertyList,
 * generic and output, builds each Chunk and splits its format into a literal prefix, one
 * conversion and a suffix. check then refuses separators that could be confused with printed
 * numbers and computes max_datagram. parse_datagram relies on that: it counts separators, cuts
 * fields, and field_value strips prefix and suffix before from_chars. flightgear_data_set runs the
 * other way, printing values through the same formats.
 */
#include "protocol.h"
#include "text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace panel_host {

namespace {

// FlightGear prints each field with snprintf into 255 bytes.
constexpr std::size_t field_limit = 254;

// Strips only space, tab, newline and carriage return from both ends; other control bytes stay.
std::string trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return std::string(s);
}

// Backslash escapes as FlightGear reads them in formats and separators.
std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    switch (c) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'f': out += '\f'; break;
      case 'v': out += '\v'; break;
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case '\\': case '"': case '\'': case '?': out += c; break;
      case 'x': {
        int v = 0, n = 0;
        // At most two hex digits are taken: \x41B is the byte 0x41 followed by 'B'. An \x with no
        // hex digit after it stays as the two characters.
        while (n < 2 && i + 1 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1]))) {
          const char h = s[++i];
          v = v * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
          ++n;
        }
        if (n == 0) out += "\\x";
        else out += static_cast<char>(v);
        break;
      }
      default:
        // Up to three octal digits are taken, so \0123 is the byte with value 10 followed by '3'.
        if (c >= '0' && c <= '7') {
          int v = c - '0', n = 1;
          while (n < 3 && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7') v = v * 8 + (s[++i] - '0'), ++n;
          out += static_cast<char>(v);
        } else {
          out += '\\';
          out += c;
        }
    }
  }
  return out;
}

// Named separators are matched after unescaping; any other text, including an empty one, is the
// separator itself.
std::string separator(const std::string& word) {
  if (word == "newline") return "\n";
  if (word == "tab") return "\t";
  if (word == "space") return " ";
  if (word == "formfeed") return "\f";
  if (word == "carriagereturn") return "\r";
  if (word == "verticaltab") return "\v";
  return word;
}

// Every byte a printed number could hold, letters included, since exponents and words such as inf
// are made of them.
bool numeric_char(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

class ProtocolReader {
 public:
  explicit ProtocolReader(const std::string& file) : file_(file) {}

  [[noreturn]] void fail(int line, const std::string& problem) const {
    throw FeedError(file_ + ":" + std::to_string(line) + ": " + problem);
  }

  GenericProtocol read(std::string_view text) {
    const XmlElement root = parse_xml(text, file_);
    if (root.name != "PropertyList") fail(root.line, "the root element is <" + root.name + ">, not <PropertyList>");
    const XmlElement* generic = root.child("generic", file_);
    if (generic == nullptr) fail(root.line, "no <generic> element");
    const XmlElement* output = generic->child("output", file_);
    if (output == nullptr) fail(generic->line, "no <output> in <generic>: FlightGear sends only what <output> names");

    GenericProtocol p;
    p.file = file_;
    p.name = std::filesystem::path(file_).stem().string();
    for (const XmlElement& e : output->children) {
      if (e.name == "chunk") {
        p.chunks.push_back(chunk(e));
      } else if (e.name == "binary_mode") {
        const std::string v = trimmed(e.text);
        // Only an empty text, false or 0 counts as ASCII mode; true or any other word is refused.
        if (v != "false" && v != "0" && !v.empty())
          fail(e.line, "binary mode is not read here: the feed takes FlightGear's ASCII output");
      } else if (e.name == "var_separator") {
        // Escapes are undone before the named words are matched, so \n and newline give the same
        // separator.
        p.var_separator = separator(unescape(leaf(e)));
      } else if (e.name == "line_separator") {
        p.line_separator = separator(unescape(leaf(e)));
      } else if (e.name == "preamble") {
        p.preamble = unescape(leaf(e));
      } else if (e.name == "postamble") {
        p.postamble = unescape(leaf(e));
      } else {
        fail(e.line, "unknown element <" + e.name +
                         "> in <output>: it holds binary_mode, var_separator, line_separator, preamble, postamble "
                         "and chunk");
      }
    }
    // check needs every chunk's padding and affixes, so it runs only once the whole output element
    // has been read.
    check(p, output->line);
    return p;
  }

 private:
  std::string leaf(const XmlElement& e) const {
    if (!e.children.empty()) fail(e.line, "<" + e.name + "> holds elements; it takes a text");
    return e.text;
  }

  double number(const XmlElement& e) const {
    const std::string t = trimmed(leaf(e));
    double v = 0;
    // from_chars must consume the whole trimmed text: '1.5x' and '' are refused, as are nan and
    // inf, by the finiteness test.
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v))
      fail(e.line, "<" + e.name + "> must be a finite number, not '" + t + "'");
    return v;
  }

  Chunk chunk(const XmlElement& c) {
    Chunk k;
    k.line = c.line;
    // Defaults for a chunk that gives no format or type: an int printed with %d.
    k.format = "%d";
    std::string type = "int";
    bool has_node = false;
    for (const XmlElement& e : c.children) {
      if (e.name == "name") k.name = trimmed(leaf(e));
      else if (e.name == "node") k.node = trimmed(leaf(e)), has_node = true;
      else if (e.name == "type") type = trimmed(leaf(e));
      else if (e.name == "format") k.format = unescape(leaf(e));
      else if (e.name == "factor") k.factor = number(e);
      else if (e.name == "offset") k.offset = number(e);
      else if (e.name == "min" || e.name == "max" || e.name == "wrap" || e.name == "relative") continue;  // input only
      else if (e.name == "const") fail(e.line, "constant chunks are not read here: give the value in the feed profile");
      else fail(e.line, "unknown element <" + e.name + "> in <chunk>: it holds name, node, type, format, factor, offset");
    }
    if (k.name.empty()) fail(c.line, "a chunk without a <name>: the name says which variable it feeds");
    if (!has_node || k.node.empty()) fail(c.line, "chunk '" + k.name + "' has no <node>");
    // An empty type counts as int, as do byte and word; float and fixed both mean single
    // precision.
    if (type == "int" || type == "byte" || type == "word" || type.empty()) k.type = ChunkType::integer;
    else if (type == "bool" || type == "boolean") k.type = ChunkType::boolean;
    else if (type == "double") k.type = ChunkType::floating;
    else if (type == "float" || type == "fixed") k.type = ChunkType::single;
    else if (type == "string") fail(c.line, "chunk '" + k.name + "' is a string; the gauges read numbers");
    else fail(c.line, "chunk '" + k.name + "' has the unknown type '" + type + "'");
    // The format is split only after the type is known, since the type decides which conversions
    // are allowed.
    take_apart(k);
    return k;
  }

  // One conversion, of the kind the chunk's type prints; %% is a literal.
  void take_apart(Chunk& k) const {
    const std::string& f = k.format;
    std::string literal;
    bool found = false;
    // Walks the format once: literal text collects in literal until the conversion, when it
    // becomes the prefix; whatever follows becomes the suffix.
    for (std::size_t i = 0; i < f.size(); ++i) {
      if (f[i] != '%') {
        literal += f[i];
        continue;
      }
      if (i + 1 < f.size() && f[i + 1] == '%') {
        literal += '%';
        ++i;
        continue;
      }
      if (found) fail(k.line, "chunk '" + k.name + "': format '" + printable(f) + "' has more than one conversion");
      std::size_t j = i + 1;
      bool width = false;
      // Flags come first. Of them, only the space flag, which prints a space before a positive
      // number, marks the field as padded; any width digit does too.
      while (j < f.size() && std::string_view("-+ #0").find(f[j]) != std::string_view::npos) {
        if (f[j] == ' ') width = true;
        ++j;
      }
      while (j < f.size() && f[j] >= '0' && f[j] <= '9') width = true, ++j;
      // Precision digits are skipped and do not pad: %.3f adds no spaces.
      if (j < f.size() && f[j] == '.') {
        ++j;
        while (j < f.size() && f[j] >= '0' && f[j] <= '9') ++j;
      }
      if (j >= f.size()) fail(k.line, "chunk '" + k.name + "': format '" + printable(f) + "' ends inside a conversion");
      const char conversion = f[j];
      const bool whole = k.type == ChunkType::integer || k.type == ChunkType::boolean;
      // Length modifiers such as the l in %ld reach this check as the conversion letter and are
      // refused.
      const std::string_view allowed = whole ? "di" : "fFeEgG";
      if (allowed.find(conversion) == std::string_view::npos)
        fail(k.line, "chunk '" + k.name + "': format '" + printable(f) + "' must print " +
                         (whole ? "a whole number with %d or %i" : "a number with %f, %e or %g") +
                         " (no length modifiers)");
      // For 'alt=%8.2fm' on a float chunk the prefix is 'alt=', padded is true and, after the
      // loop, the suffix is 'm'.
      k.prefix = literal;
      literal.clear();
      k.padded = width;
      found = true;
      i = j;
    }
    if (!found) fail(k.line, "chunk '" + k.name + "': format '" + printable(f) + "' prints no number");
    k.suffix = literal;
  }

  // Fields must split one way only.
  void check(GenericProtocol& p, int line) const {
    // Without a separator two fields would run together, but a single chunk needs none.
    if (p.chunks.empty()) fail(line, "<output> has no chunk");
    if (p.chunks.size() > 1 && p.var_separator.empty())
      fail(line, "an empty var_separator cannot tell the fields apart");
    bool padded = false;
    for (const Chunk& k : p.chunks) padded = padded || k.padded;
    // A separator byte that could sit inside a number makes splitting ambiguous: with
    // var_separator '-', '1--2' has no single reading. A space is refused only when some chunk may
    // pad with spaces.
    for (const auto& [what, sep] : {std::pair{"var_separator", &p.var_separator}, {"line_separator", &p.line_separator}})
      for (char c : *sep)
        if (numeric_char(c) || (c == ' ' && padded))
          fail(line, std::string(what) + " '" + printable(*sep) + "' could be part of a printed number");
    // A separator inside a prefix or suffix would add a field when parse_datagram counts
    // separators.
    for (const Chunk& k : p.chunks)
      for (const std::string* text : {&k.prefix, &k.suffix})
        for (const std::string* sep : {&p.var_separator, &p.line_separator})
          if (!sep->empty() && text->find(*sep) != std::string::npos)
            fail(k.line, "chunk '" + k.name + "': its format holds a separator ('" + printable(*sep) + "')");
    // For 3 chunks, a ',' var_separator and a newline line_separator, this gives 3*254 + 2*1 + 1 =
    // 765 bytes.
    p.max_datagram = p.chunks.size() * field_limit + (p.chunks.size() - 1) * p.var_separator.size() +
                     p.line_separator.size();
    // A preamble or postamble can arrive alone, so the limit must admit it too.
    p.max_datagram = std::max({p.max_datagram, p.preamble.size(), p.postamble.size()});
  }

  const std::string& file_;
};

// The number in one field, or why not.
bool field_value(const Chunk& k, std::string_view f, double& out, std::string& why) {
  // The size test keeps prefix and suffix from overlapping: with prefix 'a' and suffix 'a', the
  // field 'a' is refused.
  if (f.size() < k.prefix.size() + k.suffix.size() || !f.starts_with(k.prefix) || !f.ends_with(k.suffix)) {
    why = "'" + printable(f) + "' does not match the format '" + printable(k.format) + "'";
    return false;
  }
  std::string_view n = f.substr(k.prefix.size(), f.size() - k.prefix.size() - k.suffix.size());
  // Spaces are stripped only for padded formats, since '% d' may print ' 5' but '%d' never prints
  // a space.
  if (k.padded) {
    while (!n.empty() && n.front() == ' ') n.remove_prefix(1);
    while (!n.empty() && n.back() == ' ') n.remove_suffix(1);
  }
  // from_chars takes no leading '+', which %+d prints; '+-' is left alone, so it fails.
  if (n.size() > 1 && n.front() == '+' && n[1] != '-') n.remove_prefix(1);
  const char* end = n.data() + n.size();
  std::from_chars_result r{};
  // Whole types parse as long long, so '3.5' in an int field fails on the unconsumed '.5'.
  if (k.type == ChunkType::integer || k.type == ChunkType::boolean) {
    long long v = 0;
    r = std::from_chars(n.data(), end, v);
    out = static_cast<double>(v);
  } else {
    r = std::from_chars(n.data(), end, out);
  }
  // n.empty() catches a field made only of prefix, suffix and spaces.
  if (n.empty() || r.ec != std::errc() || r.ptr != end) {
    const bool whole = k.type == ChunkType::integer || k.type == ChunkType::boolean;
    why = "'" + printable(n) + "' is not " + (whole ? "a whole number" : "a number");
    return false;
  }
  // from_chars takes nan, inf and infinity in any case; no gauge can show
  // them, and a sender that prints them is broken or hostile.
  if (!std::isfinite(out)) {
    why = "'" + printable(n) + "' is not a finite number";
    return false;
  }
  return true;
}

}  // namespace

std::string printable(std::string_view text, std::size_t limit) {
  return escaped(text, {.past_ascii = true, .letters = true, .upper_hex = true, .limit = limit});
}

GenericProtocol read_protocol(std::string_view text, const std::string& file) { return ProtocolReader(file).read(text); }

GenericProtocol load_protocol(const std::string& path) {
  return read_protocol(read_feed_file(path, "the protocol file"), path);
}

DatagramVerdict parse_datagram(const GenericProtocol& p, std::string_view d, std::vector<double>& values, std::string& why) {
  if (d.size() > p.max_datagram) {
    why = std::to_string(d.size()) + " bytes, more than this protocol's data set can be (" +
          std::to_string(p.max_datagram) + ")";
    return DatagramVerdict::rejected;
  }
  // Only a datagram that is exactly the preamble or postamble is an envelope; an empty one never
  // matches.
  if ((!p.preamble.empty() && d == p.preamble) || (!p.postamble.empty() && d == p.postamble)) return DatagramVerdict::envelope;
  // An empty line separator passes this test for any datagram.
  if (!d.ends_with(p.line_separator)) {
    why = "does not end with the line separator '" + printable(p.line_separator) + "'";
    return DatagramVerdict::rejected;
  }
  d.remove_suffix(p.line_separator.size());
  const std::size_t n = p.chunks.size();
  values.resize(n);
  // Fields are counted before any is parsed, so a wrong count is reported as such rather than as a
  // bad number: with a ',' separator, 'a,b,c' counts 3.
  std::size_t fields = 1;
  if (!p.var_separator.empty())
    for (std::size_t at = d.find(p.var_separator); at != std::string_view::npos;
         at = d.find(p.var_separator, at + p.var_separator.size()))
      ++fields;
  if (fields != n) {
    why = std::to_string(fields) + (fields == 1 ? " field" : " fields") + ", the protocol has " + std::to_string(n);
    return DatagramVerdict::rejected;
  }
  for (std::size_t i = 0; i < n; ++i) {
    std::string_view field = d;
    // The last field needs no search, because the count check leaves no separator in what remains.
    if (i + 1 < n) {
      const std::size_t at = d.find(p.var_separator);
      field = d.substr(0, at);
      d.remove_prefix(at + p.var_separator.size());
    }
    if (!field_value(p.chunks[i], field, values[i], why)) {
      why = "field " + std::to_string(i + 1) + " (" + p.chunks[i].name + "): " + why;
      return DatagramVerdict::rejected;
    }
  }
  return DatagramVerdict::data_set;
}

std::string flightgear_data_set(const GenericProtocol& p,
                                const std::function<double(const std::string& node)>& property) {
  std::string out;
  // Holds 255 bytes, the size of FlightGear's field buffer; snprintf truncates anything longer.
  char field[255];
  for (std::size_t i = 0; i < p.chunks.size(); ++i) {
    const Chunk& k = p.chunks[i];
    if (i > 0) out += p.var_separator;
    const double v = property(k.node);
    // Int and float chunks compute from the value rounded to float; double chunks use v as given.
    const float single = static_cast<float>(v);
    switch (k.type) {
      case ChunkType::integer:
        // The cast truncates toward zero: with offset 0 and factor 10, a value of 1.27 prints 12.
        std::snprintf(field, sizeof field, k.format.c_str(), static_cast<int>(k.offset + single * k.factor));
        break;
      // Booleans ignore factor and offset: any nonzero value prints 1, NaN included.
      case ChunkType::boolean: std::snprintf(field, sizeof field, k.format.c_str(), v != 0 ? 1 : 0); break;
      case ChunkType::single:
        std::snprintf(field, sizeof field, k.format.c_str(), static_cast<float>(k.offset + single * k.factor));
        break;
      case ChunkType::floating: std::snprintf(field, sizeof field, k.format.c_str(), k.offset + v * k.factor); break;
    }
    out += field;
  }
  // The line separator ends the data set; preamble and postamble are never added here.
  return out + p.line_separator;
}

}  // namespace panel_host
