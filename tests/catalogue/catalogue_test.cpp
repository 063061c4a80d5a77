// The catalogue of simulator variables: usable entries, its look-ups, and
// exactly the tokens each built gauge module refreshes.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "catalogue.h"
#include "open_gauge.h"

namespace {

using panel_host::catalogue;
using panel_host::find_variable;
using panel_host::Variable;

TEST(Catalogue, EntriesAreUniqueUsableAndGroupedBySection) {
  std::set<uint32_t> tokens;
  std::set<std::string_view> keys;
  std::vector<std::string_view> sections;
  const std::regex bare_key("[a-z][a-z0-9_]*");
  for (const Variable& v : catalogue()) {
    SCOPED_TRACE(std::string(v.key));
    EXPECT_TRUE(tokens.insert(v.token).second) << "token given twice";
    EXPECT_TRUE(keys.insert(v.key).second) << "key given twice";
    EXPECT_TRUE(std::regex_match(std::string(v.key), bare_key)) << "not a snake_case bare TOML key";
    EXPECT_FALSE(v.name.empty());
    EXPECT_FALSE(v.section.empty());
    EXPECT_LT(v.min, v.max);
    EXPECT_NE(v.readers, 0) << "read by no gauge";
    EXPECT_EQ(v.power, v.token == 0x301) << "only 0x301 is the power switch";
    EXPECT_EQ(find_variable(v.token), &v);
    EXPECT_EQ(find_variable(v.key), &v);
    if (sections.empty() || sections.back() != v.section) sections.push_back(v.section);
  }
  EXPECT_EQ(sections, panel_host::catalogue_sections()) << "a section's entries are split up";
}

TEST(Catalogue, FindsNothingForWhatItDoesNotHold) {
  EXPECT_EQ(find_variable(0x999u), nullptr);
  EXPECT_EQ(find_variable(std::string_view("0x3D")), nullptr);  // tokens are not keys
  EXPECT_EQ(find_variable(std::string_view("")), nullptr);
  EXPECT_EQ(find_variable(std::string_view("Indicated_Airspeed")), nullptr);
}

struct Named {
  const char* what;
  const char* name;
  std::optional<uint32_t> token;
  const char* hint;
};

// How scenarios, feeds and profiles turn a name into a token: a token
// itself wins over a key, and only a name that gives none gets a hint.
TEST(Catalogue, NamesAVariableByTokenOrKey) {
  const Named cases[] = {
      {"hexadecimal token", "0x3D", 0x3D, ""},
      {"decimal token", "61", 61, ""},
      {"a token the catalogue lacks", "0x999", 0x999, ""},
      {"a key", "indicated_airspeed", 0x3D, ""},
      {"the power", "power", 0x301, ""},
      {"a mistyped key", "indicated_airsped", std::nullopt, "; did you mean 'indicated_airspeed'?"},
      {"nothing near", "qqqqqqqqqqqq", std::nullopt, ""},
      {"a negative token", "-61", std::nullopt, ""},
      {"empty", "", std::nullopt, ""},
  };
  for (const Named& c : cases) {
    std::string hint = "left over";
    EXPECT_EQ(panel_host::variable_token(c.name, hint), c.token) << c.what;
    EXPECT_EQ(hint, c.hint) << c.what;
  }
  EXPECT_EQ(panel_host::power_token(), 0x301u);
}

struct Near {
  const char* word;
  const char* key;  // "" for no suggestion
};

class NearestKey : public testing::TestWithParam<Near> {};

TEST_P(NearestKey, SuggestsWhatAMistypedNameMeant) {
  EXPECT_EQ(panel_host::nearest_key(GetParam().word), GetParam().key) << GetParam().word;
}

INSTANTIATE_TEST_SUITE_P(Words, NearestKey,
                         testing::Values(Near{"indicated_airsped", "indicated_airspeed"},
                                         Near{"Left-N1", "left_n1"}, Near{"lft_itt", "left_itt"},
                                         Near{"airspeed", "indicated_airspeed"}, Near{"n1", "left_n1"},
                                         Near{"power_switch", "power"}, Near{"xyzzy", ""}, Near{"", ""}));

class RefreshedTokens : public testing::TestWithParam<panel_host::GaugeInfo> {};

std::string hex(const std::set<uint32_t>& tokens) {
  std::ostringstream o;
  for (uint32_t t : tokens) o << " 0x" << std::hex << std::uppercase << t;
  return o.str();
}

TEST_P(RefreshedTokens, AreExactlyThoseTheCatalogueSaysTheGaugeReads) {
  const panel_host::GaugeInfo& g = GetParam();
  panel_host::HereGauge gauge(std::string(ZAZ_MODULE_DIR) + "/" + std::string(g.module) + ".so");
  gauge.run(2);
  const std::set<uint32_t> refreshed = gauge.refreshed_tokens();

  std::set<uint32_t> listed, unlisted, missing;
  for (const Variable& v : catalogue())
    if (v.read_by(g.id)) listed.insert(v.token);
  for (uint32_t t : refreshed)
    if (!listed.contains(t)) unlisted.insert(t);
  for (uint32_t t : listed)
    if (!refreshed.contains(t)) missing.insert(t);
  EXPECT_TRUE(unlisted.empty()) << g.module << " refreshes tokens the catalogue does not give it:" << hex(unlisted);
  EXPECT_TRUE(missing.empty()) << "the catalogue says " << g.module << " reads tokens it never refreshes:"
                               << hex(missing);
}

INSTANTIATE_TEST_SUITE_P(Gauges, RefreshedTokens, testing::ValuesIn(panel_host::gauge_modules.begin(),
                                                                    panel_host::gauge_modules.end()),
                         [](const auto& info) { return std::string(info.param.module); });

}  // namespace
