/*
 * Parses a whole document held in memory into an XmlElement tree by recursive descent. Reader
 * walks a string_view with one position and a line counter: document() checks what comes before
 * and after the single root, and element() recurses into the children. Every failure throws
 * FeedError as "file:line: problem", using the line the reader has reached. The input is only
 * viewed, so the text must outlive the parse, while the finished tree holds its own strings;
 * read_feed_file caps a file's size at the same limit the parser enforces.
 */
#include "xml.h"

#include <cstdint>

#include "files.h"
#include "text.h"

namespace panel_host {

namespace {

// 1 MiB, 1048576 bytes; checked before any parsing, and also the cap read_feed_file passes to
// read_file.
constexpr std::size_t size_limit = 1 << 20;
// The root is depth 0, so at most 32 levels of elements nest; the next one fails before anything
// of it is read.
constexpr int depth_limit = 32;

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.' || c == ':';
}

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

class Reader {
 public:
  Reader(std::string_view text, const std::string& file) : s_(text), file_(file) {}

  XmlElement document() {
    if (s_.size() > size_limit) fail("larger than " + std::to_string(size_limit) + " bytes");
    // A UTF-8 byte order mark is skipped only at the very start; pos_ is set directly, which
    // leaves line_ right as the mark holds no newline.
    if (s_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
    // Only a declaration at the very start is skipped, and nothing inside it is checked.
    if (looking_at("<?xml")) skip_past("?>", "the XML declaration");
    misc();
    // After misc() the next byte must open an element: a stray closing tag, plain text or an empty
    // document fails here.
    if (!looking_at("<") || looking_at("</")) fail("expected the root element");
    XmlElement root = element(0);
    misc();
    if (pos_ != s_.size()) fail("text after the root element");
    return root;
  }

 private:
  // line_ is where reading has got to, which for an unterminated construct is the end of the text,
  // not where it opened.
  [[noreturn]] void fail(const std::string& problem) const {
    throw FeedError(file_ + ":" + std::to_string(line_) + ": " + problem);
  }

  bool looking_at(std::string_view what) const { return s_.substr(pos_).starts_with(what); }

  // Every other move of pos_ goes through here so line_ counts each newline crossed; it also stops
  // at the end, so looking_at's substr never sees pos_ beyond the text.
  void advance(std::size_t n) {
    for (std::size_t i = 0; i < n && pos_ < s_.size(); ++i, ++pos_)
      if (s_[pos_] == '\n') ++line_;
  }

  void skip_past(std::string_view end, const char* what) {
    const std::size_t at = s_.find(end, pos_);
    if (at == std::string_view::npos) fail(std::string("unterminated ") + what);
    advance(at + end.size() - pos_);
  }

  void skip_space() {
    while (pos_ < s_.size() && space(s_[pos_])) advance(1);
  }

  // Whitespace and comments between elements.
  void misc() {
    for (;;) {
      skip_space();
      if (looking_at("<!--")) {
        comment();
      } else if (looking_at("<!") || looking_at("<?")) {
        fail("declarations and processing instructions are not read here");
      } else {
        return;
      }
    }
  }

  // FlightGear's reader refuses "--" inside a comment, so this one does too.
  void comment() {
    // Steps past "<!--"; the first "--" found must begin "-->", so "<!-- a -- b -->" fails.
    advance(4);
    const std::size_t end = s_.find("--", pos_);
    if (end == std::string_view::npos) fail("unterminated comment");
    advance(end - pos_);
    if (!looking_at("-->")) fail("'--' inside a comment");
    advance(3);
  }

  std::string name() {
    const std::size_t start = pos_;
    while (pos_ < s_.size() && name_char(s_[pos_])) advance(1);
    if (pos_ == start) fail("expected an element name");
    return std::string(s_.substr(start, pos_ - start));
  }

  XmlElement element(int depth) {
    if (depth >= depth_limit) fail("elements nested deeper than " + std::to_string(depth_limit));
    XmlElement e;
    // Taken at the '<', so messages about this element point at its opening line.
    e.line = line_;
    advance(1);  // <
    e.name = name();
    skip_space();
    // skip_space lets "<name />" pass as well as "<name/>".
    if (looking_at("/>")) {
      advance(2);
      return e;
    }
    if (!looking_at(">")) fail("<" + e.name + "> has attributes, which are not read here");
    advance(1);
    std::string text;
    bool has_text = false;
    for (;;) {
      if (pos_ >= s_.size()) fail("<" + e.name + "> (line " + std::to_string(e.line) + ") is never closed");
      if (looking_at("</")) {
        advance(2);
        // The closing tag's own line, for the mismatch message.
        const int at = line_;
        const std::string closing = name();
        skip_space();
        if (!looking_at(">")) fail("expected '>' after </" + closing);
        advance(1);
        if (closing != e.name)
          fail("</" + closing + "> closes <" + e.name + "> of line " + std::to_string(e.line) + " (line " +
               std::to_string(at) + ")");
        break;
      }
      if (looking_at("<!--")) {
        comment();
      } else if (looking_at("<![CDATA[")) {
        advance(9);
        const std::size_t end = s_.find("]]>", pos_);
        if (end == std::string_view::npos) fail("unterminated CDATA section");
        // CDATA content is copied raw, with no entity decoding, and marks the element as having
        // text even when it is empty.
        text.append(s_.substr(pos_, end - pos_));
        has_text = true;
        advance(end + 3 - pos_);
      } else if (looking_at("<!") || looking_at("<?")) {
        fail("declarations and processing instructions are not read here");
      } else if (looking_at("<")) {
        e.children.push_back(element(depth + 1));
      } else if (looking_at("&")) {
        reference(text);
        has_text = true;
      } else {
        const char c = s_[pos_];
        // Looks at the text collected so far, so "]]" followed by '>' outside CDATA is refused.
        if (c == '>' && text.ends_with("]]")) fail("']]>' in text");
        // Whitespace alone does not count as text, so indentation between child elements is
        // allowed; it is collected all the same and dropped below when there are children.
        if (!space(c)) has_text = true;
        text += c;
        advance(1);
      }
    }
    // An element without children keeps all its characters, whitespace included and untrimmed.
    if (!e.children.empty()) {
      if (has_text) fail("<" + e.name + "> (line " + std::to_string(e.line) + ") mixes text and elements");
    } else {
      e.text = std::move(text);
    }
    return e;
  }

  void reference(std::string& out) {
    const std::size_t end = s_.find(';', pos_);
    // pos_ is at '&', so the ';' must come within 12 bytes of it; "&amp;" has end - pos_ = 4.
    if (end == std::string_view::npos || end - pos_ > 12) fail("'&' that starts no entity (write &amp;)");
    const std::string_view ref = s_.substr(pos_ + 1, end - pos_ - 1);
    if (ref == "lt") out += '<';
    else if (ref == "gt") out += '>';
    else if (ref == "amp") out += '&';
    else if (ref == "quot") out += '"';
    else if (ref == "apos") out += '\'';
    else if (ref.starts_with('#') && ref.size() > 1) {
      // Only a lowercase 'x' marks hex, so "&#X41;" fails as a bad decimal digit.
      const bool hex = ref[1] == 'x';
      const std::string_view digits = ref.substr(hex ? 2 : 1);
      uint32_t cp = 0;
      if (digits.empty()) fail("empty character reference");
      for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else fail("bad character reference &" + std::string(ref) + ";");
        cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(d);
        // Checked after every digit, so cp is at most 0x10FFFF before each multiply and cannot
        // wrap.
        if (cp > 0x10FFFF) fail("character reference out of range");
      }
      // NUL and UTF-16 surrogate code points are refused; "&#x41;" gives cp 65 and appends 'A'.
      if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) fail("character reference out of range");
      append_utf8(out, cp);
    } else {
      fail("unknown entity &" + std::string(ref) + ";");
    }
    advance(end + 1 - pos_);
  }

  std::string_view s_;
  const std::string& file_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

}  // namespace

// Scans every child, so a second match throws even where the first would serve; the message
// carries the duplicate's line. The pointer is into children and holds only while that vector is
// left unchanged.
const XmlElement* XmlElement::child(std::string_view wanted, const std::string& file) const {
  const XmlElement* found = nullptr;
  for (const XmlElement& c : children) {
    if (c.name != wanted) continue;
    if (found != nullptr)
      throw FeedError(file + ":" + std::to_string(c.line) + ": a second <" + c.name + "> in <" + name + ">");
    found = &c;
  }
  return found;
}

// The Reader keeps a reference to file only for the length of this call.
XmlElement parse_xml(std::string_view text, const std::string& file) { return Reader(text, file).document(); }

std::string read_feed_file(const std::string& path, std::string_view what) {
  // As much as this reader takes, a hundred times the shipped files.
  try {
    return read_file(path, size_limit, what);
  } catch (const FileError& e) {
    throw FeedError(e.what());
  }
}

}  // namespace panel_host
