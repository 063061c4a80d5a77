// gauge-runner MODULE: runs one gauge module for panel-host, in a process
// of its own, for the gauge's whole life. It loads the module, says what
// the gauge is, then answers panel-host's requests on its standard input
// and output until told to quit or its input ends. Built for this machine
// and, as gauge-runner.exe, for 32-bit Windows: that one runs the .gau
// files users install, under Wine.
#include <cstdio>
#include <string>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#include "description.h"
#include "module_file.h"

namespace {

using namespace panel_host;

bool read_exact(void* p, std::size_t n) { return std::fread(p, 1, n, stdin) == n; }

void send(const wire::Writer& w) {
  const std::string f = w.frame();
  std::fwrite(f.data(), 1, f.size(), stdout);
  std::fflush(stdout);
}

void send_error(const std::string& why) { send(wire::Writer(wire::error).str(why)); }

#ifdef _WIN32
// A gauge that faults ends the runner with a word to the host instead of
// a debugger or a dialog box.
LONG WINAPI on_fault(EXCEPTION_POINTERS* info) {
  send(wire::Writer(wire::exception).u32(info->ExceptionRecord->ExceptionCode));
  ExitProcess(4);
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(on_fault);
#endif
  if (argc != 2) {
    std::fprintf(stderr, "usage: gauge-runner MODULE (run by panel-host; it speaks on standard input and output)\n");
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

  for (;;) {
    uint32_t length = 0;
    if (!read_exact(&length, 4)) break;  // panel-host has gone: so do we
    if (length == 0 || length > wire::frame_limit) {
      send_error("a request of " + std::to_string(length) + " bytes");
      return 2;
    }
    std::string message(length, '\0');
    if (!read_exact(message.data(), length)) break;
    wire::Reader r(message);
    try {
      switch (r.kind()) {
        case wire::create:
          if (!driver->created()) driver->create();
          send(wire::Writer(wire::done));
          break;
        case wire::update: {
          for (uint32_t n = r.count(); n > 0; --n) {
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
        case wire::quit:
          driver.reset();
          return 0;
        default: send_error("an unknown request '" + std::string(1, static_cast<char>(r.kind())) + "'"); break;
      }
    } catch (const wire::ProtocolError& e) {
      send_error(std::string("a malformed request: ") + e.what());
    }
  }
  return 0;
}
