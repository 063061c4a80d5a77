// Other processes as /proc tells of them: whether one still runs, whose
// children are about, how much memory one holds.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace zaz_test {

struct ProcessStat {
  pid_t pid = 0;
  char state = '?';  // 'Z' once it has ended, until its parent reaps it
  pid_t parent = 0;
};

// From /proc/PID/stat; nothing once the process is gone.
inline std::optional<ProcessStat> process_stat(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  // The name in parentheses may hold anything, spaces and ')' too.
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return std::nullopt;
  std::istringstream rest(line.substr(close + 2));
  ProcessStat s{pid};
  rest >> s.state >> s.parent;
  return s;
}

// Running, that is: a zombie has ended.
inline bool running(pid_t pid) {
  const auto s = process_stat(pid);
  return s && s->state != 'Z';
}

// The children of `parent`, zombies too.
inline std::vector<ProcessStat> child_processes(pid_t parent) {
  std::vector<ProcessStat> out;
  DIR* proc = ::opendir("/proc");
  while (dirent* e = proc != nullptr ? ::readdir(proc) : nullptr) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    if (const auto s = process_stat(pid); s && s->parent == parent) out.push_back(*s);
  }
  if (proc != nullptr) ::closedir(proc);
  return out;
}

// VmRSS in KiB; -1 when /proc does not say.
inline long resident_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == "VmRSS:") {
      in >> value;
      return value;
    }
    in.ignore(1 << 10, '\n');
  }
  return -1;
}

}  // namespace zaz_test
