#include "files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "text.h"

namespace panel_host {

namespace fs = std::filesystem;

namespace {

struct CloseFile {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

template <class Bytes>
Bytes read_whole(const std::string& path, std::size_t limit, std::string_view what) {
  const std::string opening = path + ": cannot open " + std::string(what) + ": ";
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) throw FileError(FileError::Kind::missing, opening + "no such file");
  if (ec) throw FileError(FileError::Kind::unreadable, opening + ec.message());
  // A device or a pipe may never end.
  if (!fs::is_regular_file(status)) throw FileError(FileError::Kind::not_a_file, opening + "not a regular file");
  const std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.c_str(), "rb"));
  if (!file) throw FileError(FileError::Kind::unreadable, opening + std::strerror(errno));

  const std::string reading = path + ": cannot read " + std::string(what) + ": ";
  const auto too_large = [&] { return FileError(FileError::Kind::too_large, reading + "larger than " + size_text(limit)); };
  // The size is only a hint: the file may grow while it is read.
  const std::uintmax_t size = fs::file_size(path, ec);
  if (!ec && size > limit) throw too_large();
  Bytes bytes(static_cast<std::size_t>(ec ? 0 : size) + 1, 0);
  std::size_t have = 0;
  for (;;) {
    if (have == bytes.size()) {
      if (have > limit) throw too_large();
      bytes.resize(std::min(limit + 1, std::max<std::size_t>(2 * have, 64 << 10)));
    }
    const std::size_t n = std::fread(bytes.data() + have, 1, bytes.size() - have, file.get());
    have += n;
    if (n == 0) break;
  }
  if (std::ferror(file.get())) throw FileError(FileError::Kind::unreadable, reading + std::strerror(errno));
  if (have > limit) throw too_large();
  bytes.resize(have);
  return bytes;
}

}  // namespace

std::string read_file(const std::string& path, std::size_t limit, std::string_view what) {
  return read_whole<std::string>(path, limit, what);
}

std::vector<uint8_t> read_file_bytes(const std::string& path, std::size_t limit, std::string_view what) {
  return read_whole<std::vector<uint8_t>>(path, limit, what);
}

void write_file(const std::string& path, std::string_view bytes, std::string_view what) {
  const std::string writing = path + ": cannot write " + std::string(what) + ": ";
  std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.c_str(), "wb"));
  if (!file) throw FileError(FileError::Kind::unwritable, writing + std::strerror(errno));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
  int e = errno;
  // Closing flushes: a full disk may only show here.
  const bool closed = std::fclose(file.release()) == 0;
  if (written && !closed) e = errno;
  if (!written || !closed) throw FileError(FileError::Kind::unwritable, writing + std::strerror(e));
}

#ifndef _WIN32

OpenFile::OpenFile(OpenFile&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}

OpenFile& OpenFile::operator=(OpenFile&& o) noexcept {
  std::swap(fd_, o.fd_);
  return *this;
}

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool write_at(int fd, std::string_view text, off_t at) {
  while (!text.empty()) {
    const ssize_t n = ::pwrite(fd, text.data(), text.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
    at += n;
  }
  return true;
}

bool truncate_file(int fd, off_t size) { return ::ftruncate(fd, size) == 0; }

bool sync_file_data(int fd) { return ::fdatasync(fd) == 0; }

PathStatus path_status(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {PathStatus::Kind::unreadable, 0, errno};
  const mode_t mode = st.st_mode & 07777;
  if (S_ISLNK(st.st_mode)) return {PathStatus::Kind::link, mode, 0};
  if (!S_ISREG(st.st_mode)) return {PathStatus::Kind::not_a_file, mode, 0};
  if ((st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0) return {PathStatus::Kind::read_only, mode, 0};
  return {PathStatus::Kind::writable_file, mode, 0};
}

namespace {

FileError unwritable(const std::string& what, int error) {
  return FileError(FileError::Kind::unwritable, what + ": " + std::strerror(error));
}

// PATH.tmp made by us alone: a fixed name, so that a crash leaves one
// leftover to clear rather than one a run. Never a link followed or a file
// of someone else's written into; a leftover of ours (a plain file) goes.
OpenFile create_temporary(const std::string& temporary) {
  for (int attempt = 0;; ++attempt) {
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return OpenFile(fd);
    if (errno != EEXIST || attempt > 0) throw unwritable("cannot write " + temporary, errno);
    struct stat st {};
    if (::lstat(temporary.c_str(), &st) != 0) continue;  // gone meanwhile
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
      throw FileError(FileError::Kind::unwritable,
                      temporary + " is in the way and is no leftover of ours (a link, a folder or another user's "
                                  "file): left alone, nothing written");
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT)
      throw unwritable("cannot remove the leftover " + temporary, errno);
  }
}

}  // namespace

OpenFile replace_file(const std::string& path, std::string_view text, std::optional<mode_t> mode) {
  if (!mode) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
  }
  const std::string temporary = path + ".tmp";
  OpenFile fd = create_temporary(temporary);
  const auto fail = [&](const std::string& what) {
    const int e = errno;
    ::unlink(temporary.c_str());
    throw unwritable(what, e);
  };
  // Before a byte is written: a private file's text is never open to others.
  if (mode && ::fchmod(fd.get(), *mode) != 0) fail("cannot write " + temporary);
  if (!write_at(fd.get(), text, 0) || ::fsync(fd.get()) != 0) fail("cannot write " + temporary);
  if (::rename(temporary.c_str(), path.c_str()) != 0) fail("cannot rename " + temporary + " to " + path);
  std::string folder = fs::path(path).parent_path().string();
  if (folder.empty()) folder = ".";
  const OpenFile dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Some file systems cannot sync a folder (EINVAL); the rename stands.
  if (dir.get() >= 0 && ::fsync(dir.get()) != 0 && errno != EINVAL && errno != EROFS)
    throw unwritable("cannot sync the folder of " + path, errno);
  return fd;
}

#endif

}  // namespace panel_host
