// Running panel-host as a user does, from a test: its exit status and what
// it printed on each stream (kept in files in a folder of the test's own).
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "scratch.h"

namespace zaz_test {

struct Outcome {
  int status = -1;
  std::string out, err;
};

// `program args` through the shell; `args` is quoted by the caller.
inline Outcome run_command(const std::string& program, const std::string& args, const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  const std::string command = program + " " + args + " >'" + (dir / "out").string() + "' 2>'" + (dir / "err").string() + "'";
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir / "out"), slurp(dir / "err")};
}

}  // namespace zaz_test
