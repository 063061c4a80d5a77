// The protocol file reader and the datagram parser.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "protocol.h"

namespace panel_host {
namespace {

// Builds one <chunk> whose node is always "/n/" plus the name, so chunk "a" reads node "/n/a",
// which the data-set test's lookup relies on. `more` lands inside the chunk after <format>, for
// elements such as <factor> and <offset>.
std::string chunk(const std::string& name, const std::string& type, const std::string& format,
                  const std::string& more = "") {
  return "<chunk><name>" + name + "</name><node>/n/" + name + "</node><type>" + type + "</type><format>" + format +
         "</format>" + more + "</chunk>";
}

std::string file(const std::string& output) {
  return "<?xml version=\"1.0\"?>\n<PropertyList>\n<generic>\n<output>\n" + output +
         "\n</output>\n</generic>\n</PropertyList>\n";
}

// Three chunks of every kind the parser reads, with text around a number.
const std::string three = file("<var_separator>,</var_separator><line_separator>newline</line_separator>" +
                               chunk("count", "int", "%d") + chunk("n1", "float", "N1L=%.2f%%") +
                               chunk("on", "bool", "%d") + "<preamble>hello\\n</preamble>");

// One malformed file: `name` becomes the test name suffix, `text` is the whole file, and `says` is
// a fragment the error message must contain.
struct Refused {
  const char* name;
  std::string text;
  const char* says;
};

class ProtocolRefusal : public testing::TestWithParam<Refused> {};

// The error must hold the expected fragment and begin with "p.xml:". rfind with position 0 finds
// only a prefix. A file that reads without throwing fails at FAIL.
TEST_P(ProtocolRefusal, NamesTheProblemAndTheLine) {
  try {
    read_protocol(GetParam().text, "p.xml");
    FAIL() << "read";
  } catch (const FeedError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().says), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).rfind("p.xml:", 0), 0u) << e.what();
  }
}

// Supplies both separators, so a case built on it is refused for the one fault it names and not
// for an empty var_separator.
const std::string sep = "<var_separator>,</var_separator><line_separator>newline</line_separator>";

// The `name` field of each case becomes the test name, so names must be unique and hold only
// letters, digits and underscores. Two int chunks with "." as separator, or a space beside a
// width, are refused because the separator could occur inside a printed number.
INSTANTIATE_TEST_SUITE_P(
    Files, ProtocolRefusal,
    testing::Values(
        Refused{"attributes", "<PropertyList><generic><output include=\"x\"/></generic></PropertyList>", "attributes"},
        Refused{"unclosed", "<PropertyList><generic><output>", "never closed"},
        Refused{"crossed", "<PropertyList><generic></PropertyList></generic>", "closes <generic>"},
        Refused{"dashes_in_comment", "<!-- serve --feed --><PropertyList/>", "'--' inside a comment"},
        Refused{"unknown_entity", file(sep + chunk("a", "int", "&pct;d")), "unknown entity"},
        Refused{"doctype", "<!DOCTYPE x><PropertyList/>", "declarations"},
        Refused{"wrong_root", "<Protocol><generic/></Protocol>", "not <PropertyList>"},
        Refused{"no_output", "<PropertyList><generic><input/></generic></PropertyList>", "no <output>"},
        Refused{"binary", file("<binary_mode>true</binary_mode>" + chunk("a", "int", "%d")), "binary mode"},
        Refused{"string_chunk", file(sep + chunk("a", "string", "%s")), "is a string"},
        Refused{"unknown_type", file(sep + chunk("a", "long", "%d")), "unknown type"},
        Refused{"no_name", file(sep + "<chunk><node>/a</node></chunk>"), "without a <name>"},
        Refused{"no_node", file(sep + "<chunk><name>a</name></chunk>"), "has no <node>"},
        Refused{"two_conversions", file(sep + chunk("a", "float", "%f %f")), "more than one conversion"},
        Refused{"no_conversion", file(sep + chunk("a", "float", "100%%")), "prints no number"},
        Refused{"float_as_int", file(sep + chunk("a", "int", "%f")), "%d or %i"},
        Refused{"length_modifier", file(sep + chunk("a", "float", "%lf")), "%f, %e or %g"},
        Refused{"pointer", file(sep + chunk("a", "int", "%n")), "%d or %i"},
        Refused{"bad_factor", file(sep + chunk("a", "float", "%f", "<factor>x2</factor>")), "finite number"},
        Refused{"separator_in_numbers", file("<var_separator>.</var_separator>" + chunk("a", "int", "%d") +
                                             chunk("b", "int", "%d")),
                "could be part of a printed number"},
        Refused{"space_beside_widths", file("<var_separator>space</var_separator>" + chunk("a", "int", "%5d") +
                                            chunk("b", "int", "%d")),
                "could be part of a printed number"},
        Refused{"no_separator", file(chunk("a", "int", "%d") + chunk("b", "int", "%d")), "empty var_separator"},
        Refused{"separator_in_format", file(sep + chunk("a", "int", "a,%d") + chunk("b", "int", "%d")),
                "holds a separator"},
        Refused{"unknown_element", file(sep + "<checksum>1</checksum>" + chunk("a", "int", "%d")),
                "unknown element <checksum>"},
        Refused{"no_chunk", file(sep), "has no chunk"}),
    [](const auto& info) { return std::string(info.param.name); });

// The tab keyword becomes "\t" and the escaped "\r\n" text becomes CR LF. Entities and CDATA are
// decoded, the text around the conversion becomes prefix and suffix ("<%.1f>" gives "<" and ">"),
// padded factor text reads as 2.5, "word" reads as integer, and "&#x41;" gives the prefix "A". The
// protocol name is the file stem.
TEST(Protocol, ReadsWhatFlightGearReads) {
  const GenericProtocol p = read_protocol(
      file("<!-- a comment --><var_separator>tab</var_separator><line_separator>\\r\\n</line_separator>" +
           chunk("a&amp;b", "double", "<![CDATA[<%.1f>]]>", "<factor> 2.5 </factor><offset>-1</offset>") +
           chunk("c", "word", "&#x41;%+05d")),
      "dir/mine.xml");
  EXPECT_EQ(p.name, "mine");
  EXPECT_EQ(p.var_separator, "\t");
  EXPECT_EQ(p.line_separator, "\r\n");
  ASSERT_EQ(p.chunks.size(), 2u);
  EXPECT_EQ(p.chunks[0].name, "a&b");
  EXPECT_EQ(p.chunks[0].prefix, "<");
  EXPECT_EQ(p.chunks[0].suffix, ">");
  EXPECT_EQ(p.chunks[0].factor, 2.5);
  EXPECT_EQ(p.chunks[0].offset, -1.0);
  EXPECT_EQ(p.chunks[1].type, ChunkType::integer);
  EXPECT_EQ(p.chunks[1].prefix, "A");
  EXPECT_EQ(p.chunks[0].line, 5);
}

// `values` is checked only for a data set and `says` only for a rejection; an envelope is checked
// by its verdict alone.
struct Case {
  const char* name;
  std::string datagram;
  DatagramVerdict kind;
  std::vector<double> values;  // for a data set
  const char* says = "";       // for a rejection
};

class DatagramCase : public testing::TestWithParam<Case> {};

// NaN never equals itself, so an expected NaN is matched with isnan instead of EXPECT_EQ.
TEST_P(DatagramCase, TakesApartOrRefusesWhole) {
  const GenericProtocol p = read_protocol(three, "three.xml");
  const Case& c = GetParam();
  std::vector<double> values;
  std::string why;
  ASSERT_EQ(parse_datagram(p, c.datagram, values, why), c.kind) << why;
  if (c.kind == DatagramVerdict::rejected) {
    EXPECT_NE(why.find(c.says), std::string::npos) << why;
    return;
  }
  if (c.kind != DatagramVerdict::data_set) return;
  ASSERT_EQ(values.size(), c.values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (std::isnan(c.values[i])) EXPECT_TRUE(std::isnan(values[i])) << i;
    else EXPECT_EQ(values[i], c.values[i]) << i;
  }
}

// Each datagram is read against `three`: an int, a float framed as "N1L=" then "%", and a bool,
// split on commas. Two lines give 5 fields because only the final newline ends the data set. The
// number 1e999 overflows a double, so it reads as "not a number" rather than "not finite". The
// binary case passes length 13 so the embedded NUL survives, and the message shows it escaped.
INSTANTIATE_TEST_SUITE_P(
    Datagrams, DatagramCase,
    testing::Values(
        Case{"plain", "12,N1L=85.25%,1\n", DatagramVerdict::data_set, {12, 85.25, 1}},
        Case{"signs", "-3,N1L=+0.50%,0\n", DatagramVerdict::data_set, {-3, 0.5, 0}},
        Case{"not_finite", "0,N1L=-nan%,0\n", DatagramVerdict::rejected, {}, "field 2 (n1): '-nan' is not a finite number"},
        Case{"infinite", "0,N1L=inf%,0\n", DatagramVerdict::rejected, {}, "'inf' is not a finite number"},
        Case{"infinity_any_case", "0,N1L=-InFiNiTy%,0\n", DatagramVerdict::rejected, {}, "'-InFiNiTy' is not a finite"},
        Case{"nan_signed_plus", "0,N1L=+NAN%,0\n", DatagramVerdict::rejected, {}, "'NAN' is not a finite number"},
        Case{"nan_payload", "0,N1L=nan(0x7ff)%,0\n", DatagramVerdict::rejected, {}, "is not a finite number"},
        Case{"past_double", "0,N1L=1e999%,0\n", DatagramVerdict::rejected, {}, "'1e999' is not a number"},
        Case{"inf_for_int", "inf,N1L=1.00%,0\n", DatagramVerdict::rejected, {}, "field 1 (count): 'inf' is not a whole"},
        Case{"exponent", "0,N1L=1.5e+03%,0\n", DatagramVerdict::data_set, {0, 1500, 0}},
        Case{"preamble", "hello\n", DatagramVerdict::envelope, {}},
        Case{"too_few", "12,N1L=85.25%\n", DatagramVerdict::rejected, {}, "2 fields, the protocol has 3"},
        Case{"too_many", "12,N1L=85.25%,1,7\n", DatagramVerdict::rejected, {}, "4 fields, the protocol has 3"},
        Case{"two_data_sets", "1,N1L=1.00%,1\n2,N1L=2.00%,1\n", DatagramVerdict::rejected, {}, "5 fields"},
        Case{"word", "12,N1L=abc%,1\n", DatagramVerdict::rejected, {}, "field 2 (n1): 'abc' is not a number"},
        Case{"half_number", "12,N1L=85.2x%,1\n", DatagramVerdict::rejected, {}, "is not a number"},
        Case{"fraction_for_int", "12.5,N1L=1.00%,1\n", DatagramVerdict::rejected, {}, "field 1 (count): '12.5' is not a whole"},
        Case{"empty_field", ",N1L=1.00%,1\n", DatagramVerdict::rejected, {}, "field 1 (count)"},
        Case{"other_text", "12,N1R=1.00%,1\n", DatagramVerdict::rejected, {}, "does not match the format"},
        Case{"unended", "12,N1L=85.25%,1", DatagramVerdict::rejected, {}, "line separator"},
        Case{"binary", std::string("12,N1L=\0\x01%,1\n", 13), DatagramVerdict::rejected, {}, "\\x00\\x01"},
        Case{"oversized", std::string(800, '1') + "\n", DatagramVerdict::rejected, {}, "more than this protocol's"}),
    [](const auto& info) { return std::string(info.param.name); });

// What the sender builds is what FlightGear would print: float chunks in
// single precision after factor and offset, int chunks truncated.
TEST(Protocol, BuildsDataSetsAsFlightGearPrintsThem) {
  // The traced values: a is 0.78 in single precision times 20480, which is 15974.39941, printed
  // 15974.399; in double it would print 15974.400. b is 0.99999 × 16384 = 16383.84, truncated to
  // 16383. c is 1200 + 459.67. d is 0.25, printed 1 as a bool. e is 3 × 0.1, printed to 10 places
  // as 0.3000000000.
  const GenericProtocol p = read_protocol(
      file(sep + chunk("a", "float", "%.3f", "<factor>20480</factor>") + chunk("b", "int", "%d", "<factor>16384</factor>") +
           chunk("c", "float", "%.2f", "<offset>459.67</offset>") + chunk("d", "bool", "%d") +
           chunk("e", "double", "%.10f", "<factor>0.1</factor>")),
      "p.xml");
  // flightgear_data_set asks the lookup for each chunk's node. Every node not matched here,
  // including "/n/e", gets 3.0.
  const auto sent = flightgear_data_set(p, [](const std::string& node) {
    if (node == "/n/a") return 0.78;   // 0.78f x 20480 = 15974.39941...
    if (node == "/n/b") return 0.99999;  // 16383.8 truncated
    if (node == "/n/c") return 1200.0;
    if (node == "/n/d") return 0.25;
    return 3.0;
  });
  EXPECT_EQ(sent, "15974.399,16383,1659.67,1,0.3000000000\n");
}

}  // namespace
}  // namespace panel_host
