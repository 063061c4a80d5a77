// scenarios/README.md lists the catalogue's keys by section for people who
// write scenarios by hand; a key renamed, added or moved in the catalogue
// must show there too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue.h"

namespace {

using panel_host::catalogue;
using panel_host::Variable;

std::string read(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

struct Bullet {
  std::string section;
  std::string text;  // after "section:", lines joined
};

// The "- section: `key`, ..." list that follows "by section:".
std::vector<Bullet> key_list(const std::string& readme) {
  std::istringstream in(readme.substr(readme.find("by section:")));
  std::vector<Bullet> out;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    if (line.starts_with("- ")) {
      const auto colon = line.find(": ");
      out.push_back({line.substr(2, colon - 2), line.substr(colon + 2)});
    } else if (line.starts_with("  ") && !out.empty()) {
      out.back().text += " " + line.substr(2);
    } else if (!out.empty()) {
      break;
    }
  }
  return out;
}

struct Quoted {
  std::string word;
  std::string after;  // up to the next quote
};

// The `code` words of a text, each with what follows it.
std::vector<Quoted> quoted(const std::string& text) {
  std::vector<Quoted> out;
  for (std::size_t open = text.find('`'); open != std::string::npos;) {
    const std::size_t close = text.find('`', open + 1);
    if (close == std::string::npos) break;
    const std::size_t next = text.find('`', close + 1);
    out.push_back({text.substr(open + 1, close - open - 1), text.substr(close + 1, next - close - 1)});
    open = next;
  }
  return out;
}

std::string hex(uint32_t token) {
  std::ostringstream s;
  s << "0x" << std::hex << token;
  return s.str();
}

TEST(Docs, ScenarioReadmeListsEveryKeyUnderItsSection) {
  const std::vector<Bullet> bullets = key_list(read(std::string(ZAZ_SOURCE_DIR) + "/scenarios/README.md"));
  std::vector<std::string> sections;
  for (const auto s : panel_host::catalogue_sections()) sections.push_back(lower(s));
  std::vector<std::string> listed_sections;
  for (const Bullet& b : bullets) listed_sections.push_back(lower(b.section));
  ASSERT_EQ(listed_sections, sections) << "the sections, in the catalogue's order";

  for (const Bullet& b : bullets) {
    SCOPED_TRACE(b.section);
    std::set<std::string> in_catalogue;
    for (const Variable& v : catalogue())
      if (lower(v.section) == lower(b.section)) in_catalogue.insert(std::string(v.key));
    // "each `left_` also as `right_`" names the right engine's keys at once.
    const bool mirrored = b.text.find("each `left_` also as `right_`") != std::string::npos;
    std::set<std::string> named;
    for (const auto& [key, after] : quoted(b.text)) {
      if (key == "left_" || key == "right_") continue;
      named.insert(key);
      if (mirrored && key.starts_with("left_")) named.insert("right_" + key.substr(5));
    }
    for (const std::string& key : named) EXPECT_TRUE(in_catalogue.contains(key)) << key << " is no key of this section";
    if (b.text.find("and so on") != std::string::npos) {
      // Examples only, and a rule the rest must keep.
      EXPECT_NE(b.text.find("lower-case hexadecimal"), std::string::npos);
      for (const Variable& v : catalogue())
        if (in_catalogue.contains(std::string(v.key))) EXPECT_EQ(v.key, "unused_" + hex(v.token));
    } else {
      for (const std::string& key : in_catalogue) EXPECT_TRUE(named.contains(key)) << key << " is not listed";
    }
    // A token given beside a key, "`power` (0x301)", is that key's.
    for (const auto& [key, after] : quoted(b.text)) {
      if (!after.starts_with(" (0x")) continue;
      const Variable* v = panel_host::find_variable(std::string_view(key));
      ASSERT_NE(v, nullptr) << key;
      EXPECT_EQ(hex(v->token), lower(after.substr(2, after.find(')') - 2))) << key;
    }
  }
}

}  // namespace
