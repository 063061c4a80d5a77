#include "token_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "files.h"

namespace panel_host {

namespace {

std::string why(int error) { return std::strerror(error); }

std::string mode_text(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// The token the file holds; nullopt when there is no such file.
std::optional<std::string> read_token(const std::string& path) {
  const OpenFile fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw TokenFileError(path + ": cannot read the token file: " + why(errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw TokenFileError(path + ": cannot read the token file: " + why(errno));
  if (!S_ISREG(st.st_mode)) throw TokenFileError(path + ": the token file is not a regular file");
  if ((st.st_mode & 077) != 0)
    throw TokenFileError(path + ": group or others may read or change the token file (mode " +
                         mode_text(st.st_mode) + "): chmod 600 " + path);
  char buf[512];
  std::string text;
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw TokenFileError(path + ": cannot read the token file: " + why(errno));
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > 1024) break;
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (!usable_token(text))
    throw TokenFileError(path + ": the token file holds no usable token (16 to 256 letters, digits, '-' or '_' "
                                "on one line)");
  return text;
}

}  // namespace

bool usable_token(const std::string& t) {
  if (t.size() < 16 || t.size() > 256) return false;
  for (char c : t)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_'))
      return false;
  return true;
}

std::string lasting_token(const std::string& path, const std::function<std::string()>& make) {
  if (auto t = read_token(path)) return *t;
  // Written whole under a name of its own, then linked into place: link
  // never replaces a file, so a start that loses the race reads the
  // winner's token instead of writing over it.
  const std::string token = make();
  std::string temporary = path + ".XXXXXX";
  const int raw = ::mkostemp(temporary.data(), O_CLOEXEC);  // mode 0600
  if (raw < 0) throw TokenFileError(path + ": cannot make the token file: " + why(errno));
  const OpenFile fd(raw);
  const auto fail = [&](const std::string& what, int error) {
    ::unlink(temporary.c_str());
    throw TokenFileError(path + ": " + what + ": " + why(error));
  };
  if (!write_at(fd.get(), token + "\n", 0) || ::fsync(fd.get()) != 0) fail("cannot write the token file", errno);
  const int linked = ::link(temporary.c_str(), path.c_str());
  const int error = errno;
  ::unlink(temporary.c_str());
  if (linked != 0 && error != EEXIST) throw TokenFileError(path + ": cannot make the token file: " + why(error));
  if (auto t = read_token(path)) return *t;
  throw TokenFileError(path + ": the token file went as it was made");
}

}  // namespace panel_host
