// A gauge running in a child process: gauge-runner for a module built for
// this machine, gauge-runner.exe under 32-bit Wine for a Windows module.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "description.h"
#include "find_runner.h"
#include "resources.h"
#include "running_gauge.h"

namespace panel_host {

// How long the child may take: to start (Wine may make its prefix first)
// and to answer one request.
struct ChildTimeouts {
  std::chrono::milliseconds start{120000};
  std::chrono::milliseconds request{10000};
};

class ChildGauge : public RunningGauge {
 public:
  ChildGauge(const std::string& path, const ChildCommand& command, ChildTimeouts timeouts = {});
  ~ChildGauge() override;

  const std::string& path() const override { return path_; }
  std::string name() const override { return mirror_->name(); }
  std::string tooltip() const override { return mirror_->tooltip(); }
  const std::vector<ElementState>& elements() const override { return mirror_->elements(); }
  VariableStore& variables() override { return variables_; }
  std::set<uint32_t> refreshed_tokens() const override { return mirror_->refreshed(); }
  void create() override;
  void cycle() override;
  void start_cycle() override;
  bool finish_cycle(std::chrono::steady_clock::time_point deadline) override;
  bool cycling() const override { return pending_; }
  void destroy() override;
  bool created() const override { return created_; }

  // Update cycles run so far.
  long cycles() const { return cycles_; }

  // The module's resources as the child has it loaded: a module of this
  // machine's Resources record, a Windows module's bitmaps and version
  // record. Read here as untrusted bytes. Throws FormatError naming the
  // file when they are unreadable (the gauge runs on), GaugeStopped when
  // the child fails.
  ResourceSet resources() override;

 private:
  // Starts the child and takes its first word, starting it a second time
  // when Wine's server was ending as it connected.
  std::string start(const ChildCommand& command);
  // Sends a request and takes the answer, whatever it says.
  std::string exchange(const wire::Writer& message, const char* what);
  // The same, stopping the child when the answer says the request failed.
  std::string request(const wire::Writer& message, const char* what);
  std::string receive(std::chrono::milliseconds timeout, const char* what);
  // The next whole message, once it is in; nothing when the deadline
  // comes first.
  std::optional<std::string> take_message(std::chrono::steady_clock::time_point deadline, const char* what);
  // Stops on an answer that says the request failed.
  void check_answer(const std::string& answer, const char* what);
  std::string cycle_name() const { return "in update cycle " + std::to_string(cycles_ + 1); }
  [[noreturn]] void stopped(const std::string& cause, const char* what);

  std::string path_;
  bool wine_;
  ChildTimeouts timeouts_;
  std::unique_ptr<ChildProcess> process_;
  std::unique_ptr<MirroredGauge> mirror_;
  VariableStore variables_;
  bool created_ = false;
  long cycles_ = 0;
  std::string inbox_;  // what the child wrote that is not yet taken
  bool pending_ = false;
  std::chrono::steady_clock::time_point started_{};
  bool dead_ = false;
  std::string last_words_;  // why it stopped, said again on every later call
  bool wine_server_lost_ = false;  // it stopped with Wine's client error
};

// A module of this machine's resources, read by a runner started for that
// alone (`gauge-runner --resources`), so that no module code runs in this
// process. Throws FormatError naming the file when the module cannot be
// loaded or its resources are unreadable, LoadError when there is no
// runner, GaugeStopped when loading the module crashed or hung the child.
ResourceSet resources_in_child(const std::string& path);
// The same with the runner of `command` (a command as child_command makes).
ResourceSet resources_in_child(const std::string& path, const ChildCommand& command, ChildTimeouts timeouts = {});

}  // namespace panel_host
