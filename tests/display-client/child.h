// A program the tests start: its standard output read line by line as it
// comes, its standard error kept in a file; ended (SIGTERM, then SIGKILL)
// when it goes out of scope.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Declared here so the constructor can copy the test process's own environment into the child's.
extern char** environ;

namespace display_test {

class Child {
 public:
  // argv[0] goes to posix_spawn, not posix_spawnp, so it must be a path; no PATH search is made.
  // The entries in `env` are added after the whole inherited environment. Throws if the pipe
  // cannot be made or the spawn fails.
  Child(const std::vector<std::string>& argv, const std::string& err_file, const std::vector<std::string>& env = {})
      : err_file_(err_file) {
    int out[2];
    // Both ends are close-on-exec so neither leaks into programs started later; the dup2 action
    // gives the child a copy on descriptor 1 without that flag.
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child opens the error file itself with O_TRUNC, so each start empties whatever an
    // earlier run left in it.
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> args = argv, all_env;
    for (char** e = environ; *e != nullptr; ++e) all_env.emplace_back(*e);
    all_env.insert(all_env.end(), env.begin(), env.end());
    std::vector<char*> a, e;
    for (auto& s : args) a.push_back(s.data());
    for (auto& s : all_env) e.push_back(s.data());
    a.push_back(nullptr);
    e.push_back(nullptr);
    const int rc = posix_spawn(&pid_, a[0], &actions, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The parent's copy of the write end was just closed, so once the child exits, read() on out_
    // returns 0 and line() gives nothing.
    out_ = out[0];
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  }
  ~Child() {
    stop();
    ::close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // SIGTERM, then SIGKILL after 5 s; the exit status (-1 when killed).
  int stop() {
    // After a stop, pid_ is 0, so later calls, including the destructor's, only return the status
    // already kept.
    if (pid_ <= 0) return status_;
    ::kill(pid_, SIGTERM);
    // 500 tries of 10 ms each give the child 5 s to exit after SIGTERM.
    for (int i = 0; i < 500; ++i) {
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = 0;
        // A child ended by a signal, SIGTERM included, reports -1 just as a killed one does.
        return status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
      }
      ::usleep(10000);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
    return status_ = -1;
  }

  // The next whole line of its standard output, or nothing within `wait`.
  std::optional<std::string> line(std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
      // Whole lines already buffered come first, without touching the pipe, so one read that
      // brought several lines serves several calls.
      if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string l = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return l;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      // With a zero wait this returns as soon as the buffer holds no whole line, without polling
      // or reading the pipe.
      if (left.count() <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      // A timeout or interrupted poll loops back, where the time left is computed again and the
      // deadline ends the call.
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(out_, buf, sizeof buf);
      // End of file or a read error gives nothing, even when a partial line sits in buffer_.
      if (n <= 0) return std::nullopt;
      buffer_.append(buf, static_cast<std::size_t>(n));
    }
  }

  // Reads the whole error file afresh on each call, so it shows what the child has written so far.
  std::string errors() const {
    std::ifstream in(err_file_);
    return {std::istreambuf_iterator<char>(in), {}};
  }

 private:
  pid_t pid_ = 0;
  int out_ = -1;
  int status_ = -1;
  std::string err_file_, buffer_;
};

}  // namespace display_test
