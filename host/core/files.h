// Whole files read and written, and a file replaced so that whatever
// stops us it is the old file or the new one, never half of either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <sys/types.h>
#endif

namespace panel_host {

// A file that cannot be read or written; the message names the file.
class FileError : public std::runtime_error {
 public:
  enum class Kind { missing, not_a_file, unreadable, too_large, unwritable };
  FileError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const noexcept { return kind_; }

 private:
  Kind kind_;
};

// The whole of a regular file, refused before it fills memory when it is
// larger than `limit` bytes (a wrong file: a disk image, /dev/zero).
// `what` names it in the messages: "PATH: cannot open the protocol file:
// no such file". Links are followed.
std::string read_file(const std::string& path, std::size_t limit, std::string_view what = "the file");
std::vector<uint8_t> read_file_bytes(const std::string& path, std::size_t limit, std::string_view what = "the file");

// The file created or emptied, then `bytes` written: for outputs the user
// asked for, where a half-written file is no worse than none.
void write_file(const std::string& path, std::string_view bytes, std::string_view what = "the file");

#ifndef _WIN32

// A file descriptor, closed when it goes.
class OpenFile {
 public:
  OpenFile() = default;
  explicit OpenFile(int fd) : fd_(fd) {}
  OpenFile(OpenFile&& o) noexcept;
  OpenFile& operator=(OpenFile&& o) noexcept;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile();
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

// All of `text` at offset `at`, however many writes it takes; false with
// errno set when one fails.
bool write_at(int fd, std::string_view text, off_t at);

// The file cut to `size` bytes; its data synced to the disk. Each false
// with errno set when it fails.
bool truncate_file(int fd, off_t size);
bool sync_file_data(int fd);

// What PATH is itself, a link not followed: a file is replaced in place
// only when it is a plain one we may write.
struct PathStatus {
  enum class Kind { unreadable, link, not_a_file, read_only, writable_file };
  Kind kind = Kind::unreadable;
  mode_t mode = 0;  // its permission bits
  int error = 0;    // errno, when unreadable
};
PathStatus path_status(const std::string& path);

// PATH replaced whole: PATH.tmp made afresh by us (never a link followed
// or someone else's file written into; a leftover of ours goes first),
// written and synced, renamed over PATH, the folder synced. A link at PATH
// is replaced, not written through. The new file gets `mode` if given,
// else PATH's mode if PATH is a file, else 0666 less the umask. Returns
// the new file, open for writing more. Throws FileError.
OpenFile replace_file(const std::string& path, std::string_view text, std::optional<mode_t> mode = std::nullopt);

#endif

}  // namespace panel_host
