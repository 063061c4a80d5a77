// What the feed tests share: a shipped file's text, and the variables a
// feed README's table says the shipped feed drives.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue.h"

namespace panel_host::feed_test {

inline std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The tokens the first column of the README's "| variables |" table names
// by catalogue key ("(and right)": each left_ key's right_ twin too), into
// `named`. A key that is no variable, or one named twice, fails the test.
inline void readme_table_tokens(const std::string& readme_path, std::set<uint32_t>& named) {
  const std::string readme = read(readme_path);
  std::istringstream in(readme.substr(readme.find("| variables |")));
  std::string line;
  std::getline(in, line);  // the heading
  std::getline(in, line);  // its rule
  while (std::getline(in, line) && line.starts_with("|")) {
    const std::string first = line.substr(1, line.find('|', 1) - 1);
    const bool and_right = first.find("(and right)") != std::string::npos;
    for (std::size_t open = first.find('`'); open != std::string::npos;) {
      const std::size_t close = first.find('`', open + 1);
      ASSERT_NE(close, std::string::npos) << line;
      const std::string key = first.substr(open + 1, close - open - 1);
      open = first.find('`', close + 1);
      std::vector<std::string> keys{key};
      if (and_right && key.starts_with("left_")) keys.push_back("right_" + key.substr(5));
      for (const std::string& k : keys) {
        const Variable* v = find_variable(std::string_view(k));
        ASSERT_NE(v, nullptr) << k << " is no catalogue key";
        EXPECT_TRUE(named.insert(v->token).second) << k << " is in the table twice";
      }
    }
  }
}

}  // namespace panel_host::feed_test
