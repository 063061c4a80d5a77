// A small, strict reader for the XML that FlightGear's protocol files are
// written in: elements, text, comments, CDATA, the five named entities and
// character references. Attributes, DOCTYPEs and processing instructions
// other than the declaration are refused, so a file that means more than
// this reader understands fails loudly instead of being half read.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace panel_host {

// A protocol or profile the feed cannot use; the message names the file and,
// where there is one, the line.
class FeedError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The text of a protocol file or a profile, `what` as messages call it.
// Throws FeedError.
std::string read_feed_file(const std::string& path, std::string_view what);

struct XmlElement {
  std::string name;
  std::string text;  // decoded; empty when the element has children
  std::vector<XmlElement> children;
  int line = 0;

  // The only child of that name, or null; two of them is an error.
  const XmlElement* child(std::string_view name, const std::string& file) const;
};

// `file` is what messages call the text.
XmlElement parse_xml(std::string_view text, const std::string& file);

}  // namespace panel_host
