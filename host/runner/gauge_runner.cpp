// gauge-runner MODULE: runs one gauge module for panel-host, in a process
// of its own, for the gauge's whole life. It loads the module, says what
// the gauge is, then answers panel-host's requests on its standard input
// and output until told to quit or its input ends. Built for this machine
// and, as gauge-runner.exe, for 32-bit Windows: that one runs the .gau
// files users install, under Wine.
//
// gauge-runner --resources MODULE: loads the module, says what its
// resources are, and exits; panel-host reads a module's resources this way
// so that no module code ever runs in its own process.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#endif

#include "description.h"
#include "module_file.h"
#include "res_file.h"
#include "resources.h"

namespace {

using namespace panel_host;

void send(const wire::Writer& w) {
  const std::string p = w.packet();
  std::fwrite(p.data(), 1, p.size(), stdout);
  std::fflush(stdout);
}

void send_error(const std::string& why) { send(wire::Writer(wire::error).str(why)); }

// The resources answer, or why there is none (panel-host names the file).
void send_resources(void* handle) {
  std::string bytes;
  try {
    bytes = res_file_bytes(resources_from_handle(handle));
  } catch (const std::exception& e) {
    send_error(e.what());
    return;
  }
  if (bytes.size() > wire::packet_limit - 16) {
    send_error("resources of " + std::to_string(bytes.size()) + " bytes, more than a message carries");
    return;
  }
  send(wire::Writer(wire::resource_bytes).str(bytes));
}

// Ends the process at once: no module's unloading runs, since the gauge
// may still be inside one of its callbacks on the main thread.
[[noreturn]] void end_now() {
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), 0);
#endif
  std::_Exit(0);
}

bool read_input(void* p, std::size_t n) {
  auto* bytes = static_cast<char*>(p);
  while (n > 0) {
#ifdef _WIN32
    DWORD got = 0;
    const DWORD want = n > 65536 ? 65536 : static_cast<DWORD>(n);
    if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), bytes, want, &got, nullptr) || got == 0) return false;
#else
    const ssize_t got = ::read(0, bytes, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
#endif
    bytes += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

// The requests, read by a thread of their own that owns standard input
// and handed whole to the main loop. That thread is the watchdog: when the
// input ends (panel-host has gone, or has given up on us) while a request
// is being answered, a gauge hung in its update cannot keep the process
// alive; when it ends between requests the main loop ends as usual.
class Requests {
 public:
  struct Request {
    bool ok = true;
    std::string message;  // the request, or what was wrong with its packet
  };

  Requests() {
#ifdef _WIN32
    InitializeCriticalSection(&lock_);
    wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
#endif
  }

  // Starts reading; false when the reader thread cannot be had.
  bool start() {
#ifdef _WIN32
    // The win32 thread model's runtime has no std::thread.
    if (wake_ == nullptr) return false;
    HANDLE t = CreateThread(nullptr, 0, &Requests::reader_entry, this, 0, nullptr);
    if (t == nullptr) return false;
    CloseHandle(t);
#else
    try {
      std::thread([this] { read_all(); }).detach();
    } catch (const std::system_error&) {
      return false;
    }
#endif
    return true;
  }

  // The next request; nothing once the input has ended (no one is left
  // to read an answer to what is still queued).
  std::optional<Request> next() {
    for (;;) {
      lock();
      busy_ = false;
      if (closed_) {
        unlock();
        return std::nullopt;
      }
      if (!queue_.empty()) {
        Request r = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        unlock();
        return r;
      }
      wait();
    }
  }

 private:
#ifdef _WIN32
  static DWORD WINAPI reader_entry(void* self) {
    static_cast<Requests*>(self)->read_all();
    return 0;
  }
  void lock() { EnterCriticalSection(&lock_); }
  void unlock() { LeaveCriticalSection(&lock_); }
  // Called locked; returns unlocked. The event stays set for a push that
  // came between the two.
  void wait() {
    unlock();
    WaitForSingleObject(wake_, INFINITE);
  }
  void wake() { SetEvent(wake_); }
  CRITICAL_SECTION lock_;
  HANDLE wake_;
#else
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }
  void wait() {
    std::unique_lock<std::mutex> held(mutex_, std::adopt_lock);
    changed_.wait(held);
    held.unlock();
  }
  void wake() { changed_.notify_one(); }
  std::mutex mutex_;
  std::condition_variable changed_;
#endif

  void push(Request r) {
    lock();
    queue_.push_back(std::move(r));
    unlock();
    wake();
  }

  void read_all() {
    bool in_step = true;
    for (;;) {
      uint32_t length = 0;
      if (!read_input(&length, 4)) break;
      if (!in_step) continue;  // past a broken packet: only the end matters now
      if (length == 0 || length > wire::packet_limit) {
        push({false, "a request of " + std::to_string(length) + " bytes"});
        in_step = false;
        continue;
      }
      std::string message(length, '\0');
      if (!read_input(message.data(), length)) break;
      push({true, std::move(message)});
    }
    lock();
    if (busy_) end_now();
    closed_ = true;
    unlock();
    wake();
  }

  std::deque<Request> queue_;
  bool busy_ = false;  // the main loop is answering a request
  bool closed_ = false;
};

#ifdef _WIN32
// A gauge that faults ends the runner with a word to the host instead of
// a debugger or a dialog box.
LONG WINAPI on_fault(EXCEPTION_POINTERS* info) {
  send(wire::Writer(wire::exception).u32(info->ExceptionRecord->ExceptionCode));
  ExitProcess(4);
}
#endif

int resources_only(const std::string& path) {
#ifdef _WIN32
  char full[MAX_PATH];
  const DWORD n = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  void* handle = reinterpret_cast<void*>(LoadLibraryA(n > 0 && n < MAX_PATH ? full : path.c_str()));
  const std::string why = handle == nullptr ? "Windows error " + std::to_string(GetLastError()) : "";
#else
  // A name without a slash would be searched for on the loader path.
  void* handle = dlopen((path.find('/') == std::string::npos ? "./" + path : path).c_str(), RTLD_NOW | RTLD_LOCAL);
  const char* error = handle == nullptr ? dlerror() : nullptr;
  const std::string why = error != nullptr ? error : "unknown error";
#endif
  if (handle == nullptr) {
    send_error("cannot load: " + why);
    return 2;
  }
  send_resources(handle);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(on_fault);
#endif
  if (argc == 3 && std::string(argv[1]) == "--resources") return resources_only(argv[2]);
  if (argc != 2) {
    std::fprintf(stderr,
                 "usage: gauge-runner [--resources] MODULE (run by panel-host; it speaks on standard input and output)\n");
    return 2;
  }
  VariableStore variables;  // outlives the driver, whose pre-kill reads it
  std::unique_ptr<ModuleFile> file;
  std::unique_ptr<GaugeDriver> driver;
  try {
    file = std::make_unique<ModuleFile>(argv[1]);
    driver = std::make_unique<GaugeDriver>(file->linkage(), file->import_table(), variables);
  } catch (const LoadError& e) {
    send_error(e.what());
    return 2;
  }
  send(describe(*driver));

  // Never destroyed: its reader thread may still be about to touch it as
  // the process ends.
  static Requests* const requests = new Requests;
  if (!requests->start()) {
    send_error("cannot start the thread that reads requests");
    return 2;
  }
  while (auto request = requests->next()) {
    if (!request->ok) {
      send_error(request->message);
      return 2;
    }
    wire::Reader r(request->message);
    try {
      switch (r.kind()) {
        case wire::create:
          if (!driver->created()) driver->create();
          send(wire::Writer(wire::done));
          break;
        case wire::update: {
          for (uint32_t n = r.count_of(12, "variables"); n > 0; --n) {
            const uint32_t token = r.u32();
            variables.set(token, r.f64());
          }
          if (!driver->created()) driver->create();
          driver->cycle();
          send(report(*driver, variables));
          break;
        }
        case wire::destroy:
          if (driver->created()) driver->destroy();
          send(wire::Writer(wire::done));
          break;
        case wire::resources: send_resources(file->handle()); break;
        case wire::quit:
          driver.reset();
          return 0;
        default: send_error("an unknown request '" + std::string(1, static_cast<char>(r.kind())) + "'"); break;
      }
    } catch (const wire::ProtocolError& e) {
      send_error(std::string("a malformed request: ") + e.what());
    }
  }
  return 0;  // panel-host has gone: so do we
}
