// A child process spoken to through its standard input and output, with
// every wait bounded. It runs in a process group of its own, so that
// ending it ends whatever it started (Wine's helpers included) and a
// Ctrl-C meant for panel-host reaches it only through panel-host.
//
// It inherits no descriptor but those three, and it is killed (SIGKILL)
// when panel-host dies, however it dies. Beware: that death signal comes
// when the *thread* that started the child ends, not the process. Start
// children from a thread that lives as long as they should (the main
// thread, or a worker kept for the bench's whole life), never from a
// short-lived one.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace panel_host {

class ChildProcess {
 public:
  // Starts `argv` in `directory` with `environment` added to ours. Throws
  // std::runtime_error when it cannot be started.
  ChildProcess(const std::vector<std::string>& argv, const std::string& directory,
               const std::vector<std::string>& environment);
  // Ends the child and its group, and waits for it: nothing is left behind.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  enum class Result { ok, closed, timed_out };
  // Sends bytes; false once the child has closed its input.
  bool send(const std::string& bytes);
  // Closes the child's input, as this process ending would.
  void close_input();
  // Appends what the child has written, waiting for something until
  // `deadline` (a deadline passed already looks once without waiting).
  Result read_some(std::string& inbox, std::chrono::steady_clock::time_point deadline);

  // Ends the child now (SIGKILL to its group) and reaps it.
  void kill();
  // How it ended, once it has: "exit status 3", "SIGSEGV"; waits up to
  // `grace` for it to end first.
  std::optional<std::string> ended(std::chrono::milliseconds grace);
  // What it said on its standard error (the last few kilobytes).
  std::string error_output();
  pid_t pid() const { return pid_; }

 private:
  void drain_errors();
  bool reap(bool wait);

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::optional<int> status_;
  std::string errors_;
};

}  // namespace panel_host
