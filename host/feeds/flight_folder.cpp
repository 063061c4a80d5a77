/*
 * Splits a stream of data sets into flights, each recorded to its own file in a folder checked at
 * construction. The caller asks begins_flight about every data set on the steady clock and, when
 * it returns true, calls open with the wall-clock start time. open names the file by
 * flight_file_stem and steps past names already taken.
 */
#include "flight_folder.h"

#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <system_error>

#include "feed.h"
#include "record.h"

namespace panel_host {

namespace fs = std::filesystem;

FlightFolder::FlightFolder(std::string dir, std::string title, std::string description)
    : dir_(std::move(dir)), title_(std::move(title)), description_(std::move(description)) {
  std::error_code ec;
  if (!fs::is_directory(dir_, ec)) throw FeedError("recordings: " + dir_ + " is not a folder");
  // Said now rather than at the first flight, hours later.
  if (::access(dir_.c_str(), W_OK | X_OK) != 0)
    throw FeedError("recordings: cannot write in " + dir_ + ": " + std::generic_category().message(errno));
}

bool FlightFolder::begins_flight(Clock::time_point now) {
  // Silence counts from the latest data set, since last_ moves on every call: sets at 0 s, 29 s
  // and 58 s make one flight, and exactly 30 s of silence begins a new one.
  const bool begins = !last_ || now - *last_ >= gap;
  last_ = now;
  return begins;
}

std::unique_ptr<FlightRecorder> FlightFolder::open(std::chrono::system_clock::time_point start) const {
  const std::string stem = flight_file_stem(start);
  fs::path path = fs::path(dir_) / (stem + ".toml");
  // Two flights begun within a second, or a clock set back: none is written over.
  std::error_code ec;
  // A taken stem gives stem-2.toml, then stem-3.toml and so on; a .tmp file of that name counts as
  // taken too.
  for (int n = 2; fs::exists(path, ec) || fs::exists(path.string() + ".tmp", ec); ++n)
    path = fs::path(dir_) / (stem + "-" + std::to_string(n) + ".toml");
  return std::make_unique<FlightRecorder>(path.string(), title_, description_);
}

std::string flight_file_stem(std::chrono::system_clock::time_point start) {
  const std::time_t t = std::chrono::system_clock::to_time_t(start);
  std::tm local{};
  ::localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H-%M-%S", &local);
  return text;
}

}  // namespace panel_host
