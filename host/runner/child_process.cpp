#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace panel_host {

namespace {

constexpr std::size_t error_keep = 8192;

std::string signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGKILL: return "SIGKILL";
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGPIPE: return "SIGPIPE";
  }
  return "signal " + std::to_string(sig);
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A pipe whose ends are never 0, 1 or 2 (panel-host's own may be closed),
// so that putting the child's ends in place cannot overwrite one with
// another; both ends close on exec.
struct Pipe {
  int end[2] = {-1, -1};
  bool open() {
    if (::pipe2(end, O_CLOEXEC) != 0) return false;
    for (int& fd : end)
      if (fd <= 2) {
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        ::close(fd);
        fd = moved;
      }
    return end[0] >= 0 && end[1] >= 0;
  }
  ~Pipe() {
    close_fd(end[0]);
    close_fd(end[1]);
  }
};

// The program as execvp would find it, looked up before fork.
std::string find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = dirs.find(':', start);
    std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  throw std::runtime_error(name + ": " + std::strerror(ENOENT));
}

// Everything the child needs, made before fork: after it the child may
// only make async-signal-safe calls, since another thread may hold the
// heap's lock. Pointers into itself: neither copied nor moved.
struct ExecPlan {
  ExecPlan(const std::vector<std::string>& argv, const std::vector<std::string>& environment)
      : program(find_program(argv[0])) {
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
    for (const auto& e : environment) env_strings.push_back(e);
    for (auto& e : env_strings) env.push_back(e.data());
    env.push_back(nullptr);
  }
  ExecPlan(const ExecPlan&) = delete;
  ExecPlan& operator=(const ExecPlan&) = delete;

  std::string program;
  std::vector<char*> args;
  std::vector<std::string> env_strings;
  std::vector<char*> env;
  long open_max = std::max(::sysconf(_SC_OPEN_MAX), 1024L);
  pid_t parent = ::getpid();
};

// The child's side of fork: its standard input, output and error put in
// place, then the program; what stopped it goes to `report` as an errno.
[[noreturn]] void exec_child(const ExecPlan& plan, const std::string& directory, int in, int out, int err,
                             int report) {
  // Dies with panel-host; the check closes the gap before the prctl.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != plan.parent) ::_exit(127);
  ::setpgid(0, 0);
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(err, 2);
  int failed = 0;
  if (!directory.empty() && ::chdir(directory.c_str()) != 0) failed = errno;
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &defaults, nullptr);
  ::sigaction(SIGINT, &defaults, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Whatever else panel-host has open (the bench's listening socket, the
  // feed's UDP socket, other children's pipes) is none of the child's:
  // closed at exec, the report pipe kept until then.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
    for (int fd = 3; fd < plan.open_max; ++fd)
      if (fd != report) ::close(fd);
  if (failed == 0) {
    ::execve(plan.program.c_str(), plan.args.data(), plan.env.data());
    failed = errno;
  }
  (void)!::write(report, &failed, sizeof failed);
  ::_exit(127);
}

// The errno the child reported, or 0 at end of file: the program runs.
int exec_errno(int report) {
  int child_errno = 0;
  ssize_t got;
  do got = ::read(report, &child_errno, sizeof child_errno);
  while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof child_errno) ? child_errno : 0;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& directory,
                           const std::vector<std::string>& environment) {
  // A child that has died must not take panel-host with it.
  ::signal(SIGPIPE, SIG_IGN);
  if (argv.empty()) throw std::runtime_error("no program to run");
  const ExecPlan plan(argv, environment);

  Pipe in, out, err, report;  // report: the child's errno when exec fails
  for (Pipe* p : {&in, &out, &err, &report})
    if (!p->open()) throw std::runtime_error(std::strerror(errno));

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error(std::strerror(errno));
  if (pid_ == 0) exec_child(plan, directory, in.end[0], out.end[1], err.end[1], report.end[1]);
  ::close(std::exchange(in.end[0], -1));
  ::close(std::exchange(out.end[1], -1));
  ::close(std::exchange(err.end[1], -1));
  ::close(std::exchange(report.end[1], -1));
  in_ = std::exchange(in.end[1], -1);
  out_ = std::exchange(out.end[0], -1);
  err_ = std::exchange(err.end[0], -1);
  if (const int child_errno = exec_errno(report.end[0]); child_errno != 0) {
    int status;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    close_fd(in_);
    close_fd(out_);
    close_fd(err_);
    throw std::runtime_error(argv[0] + ": " + std::strerror(child_errno));
  }
  ::fcntl(err_, F_SETFL, O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
  close_fd(in_);  // a runner that still reads ends by itself on this
  if (pid_ > 0 && !reap(false)) {
    for (int i = 0; i < 50 && !reap(false); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill();
  }
  close_fd(out_);
  close_fd(err_);
}

bool ChildProcess::send(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(in_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void ChildProcess::close_input() { close_fd(in_); }

ChildProcess::Result ChildProcess::read_some(std::string& inbox, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const int wait = static_cast<int>(std::clamp<long long>(left.count(), 0, 1000));
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    const int r = ::poll(fds, err_ >= 0 ? 2 : 1, wait);
    if (r < 0 && errno != EINTR) return Result::closed;
    if (r > 0 && fds[1].revents != 0) drain_errors();
    if (r > 0 && fds[0].revents != 0) {
      char buffer[65536];
      const ssize_t got = ::read(out_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return Result::closed;
      inbox.append(buffer, static_cast<std::size_t>(got));
      return Result::ok;
    }
    if (std::chrono::steady_clock::now() >= deadline) return Result::timed_out;
  }
}

void ChildProcess::drain_errors() {
  if (err_ < 0) return;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(err_, buffer, sizeof buffer);
    if (got > 0) {
      errors_.append(buffer, static_cast<std::size_t>(got));
      if (errors_.size() > error_keep) errors_.erase(0, errors_.size() - error_keep);
      continue;
    }
    if (got == 0) close_fd(err_);
    return;
  }
}

std::string ChildProcess::error_output() {
  drain_errors();
  return errors_;
}

bool ChildProcess::reap(bool wait) {
  if (status_) return true;
  if (pid_ <= 0) return false;
  int status = 0;
  const pid_t r = ::waitpid(pid_, &status, wait ? 0 : WNOHANG);
  if (r == pid_) {
    status_ = status;
    // Whatever it started goes with it.
    ::kill(-pid_, SIGKILL);
    return true;
  }
  return false;
}

void ChildProcess::kill() {
  if (pid_ <= 0 || status_) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  reap(true);
}

std::optional<std::string> ChildProcess::ended(std::chrono::milliseconds grace) {
  const auto until = std::chrono::steady_clock::now() + grace;
  while (!reap(false) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!status_) return std::nullopt;
  drain_errors();
  const int s = *status_;
  if (WIFSIGNALED(s)) return signal_name(WTERMSIG(s));
  return "exit status " + std::to_string(WEXITSTATUS(s));
}

}  // namespace panel_host
