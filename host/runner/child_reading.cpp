/*
 * Pulls length-prefixed messages out of a child's output and turns the child's failures into
 * causes handed to a ChildFailure callback. next_message leaves unconsumed bytes in the caller's
 * inbox between calls, so one child needs the same inbox on every call. resources_answer decodes
 * one such message into a ResourceSet. It separates a runner that could not read the file
 * (FormatError) from one that broke the protocol (the failure callback). silence and last_line
 * build the text of those causes.
 */
#include "child_reading.h"

#include <cstring>
#include <sstream>

#include "resources.h"
#include "running_gauge.h"
#include "wire.h"

namespace panel_host {

namespace {

// Being [[noreturn]] lets callers use it where a value is owed; the throw after the call keeps
// that promise even if a callback returned.
[[noreturn]] void fail_with(const ChildFailure& fail, const std::string& cause) {
  fail(cause);
  throw GaugeStopped(cause);  // a ChildFailure throws: never reached
}

}  // namespace

std::optional<std::string> next_message(ChildProcess& process, std::string& inbox,
                                        std::chrono::steady_clock::time_point deadline, const ChildFailure& fail) {
  for (;;) {
    if (inbox.size() >= 4) {
      uint32_t length = 0;
      // memcpy reads the prefix in this machine's byte order without needing the inbox bytes to be
      // aligned.
      std::memcpy(&length, inbox.data(), 4);
      // Checked as soon as four bytes are in, before waiting for the body, so a zero or oversize
      // length fails at once.
      if (length == 0 || length > wire::packet_limit)
        fail_with(fail, "broke the protocol (a message of " + std::to_string(length) + " bytes)");
      // The length is widened to std::size_t before four is added to it.
      if (inbox.size() >= 4 + std::size_t{length}) {
        std::string message = inbox.substr(4, length);
        inbox.erase(0, 4 + std::size_t{length});
        return message;
      }
    }
    // read_some appends to inbox; a partial message stays there and the loop looks again.
    const auto result = process.read_some(inbox, deadline);
    if (result == ChildProcess::Result::timed_out) return std::nullopt;
    if (result == ChildProcess::Result::closed) {
      // The child gets up to two seconds to exit so the cause can say how it ended; with no answer
      // the cause is only that its output closed.
      const auto how = process.ended(std::chrono::milliseconds(2000));
      fail_with(fail, how ? "stopped by " + *how : std::string("closed its output"));
    }
  }
}

std::string silence(std::chrono::milliseconds timeout) {
  std::ostringstream s;
  // duration<double> counts seconds, so 1500 ms prints as 1.5 s.
  s << "stopped answering (nothing for " << std::chrono::duration<double>(timeout).count() << " s)";
  return s.str();
}

std::string last_line(const std::string& text) {
  std::istringstream in(text);
  std::string line, last;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) last = line;
  }
  return last;
}

ResourceSet resources_answer(const std::string& path, const std::string& answer, const ChildFailure& fail) {
  wire::Reader r(answer);
  std::string bytes;
  try {
    // An error message means the runner could not read the file: a FormatError about the module,
    // not a broken protocol.
    if (r.kind() == wire::error) throw FormatError(path + ": " + r.str());
    if (r.kind() != wire::resource_bytes) fail_with(fail, "broke the protocol");
    bytes = r.str();
    if (!r.at_end()) fail_with(fail, "broke the protocol (resources longer than their message)");
  } catch (const wire::ProtocolError& e) {
    fail_with(fail, std::string("broke the protocol: ") + e.what());
  }
  try {
    // parse_res reads the bytes as untrusted; its FormatError is thrown again with the path in
    // front.
    return parse_res(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  } catch (const FormatError& e) {
    throw FormatError(path + ": " + e.what());
  }
}

}  // namespace panel_host
