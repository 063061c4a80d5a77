// Files a test writes and reads back, in a folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zaz_test {

// GROUP/NAME under the test's temporary folder, made afresh.
inline std::filesystem::path scratch(const std::string& group, const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / group / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

inline void put(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace zaz_test
