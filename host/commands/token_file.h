// The bench's token kept in a file, so that the addresses that carry it
// (bookmarks, the displays' QR codes) survive a restart of the service.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace panel_host {

class TokenFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Tokens travel in addresses: plain letters and digits, long enough not to guess.
bool usable_token(const std::string& token);

// The token in `path`; or, when there is no such file, one from `make`
// written there first, mode 0600. The file appears whole or not at all,
// and of two starts at once both get the one that landed first. Refused
// (TokenFileError, naming the file): a file group or others may use, one
// without a usable token, one that cannot be read or made.
std::string lasting_token(const std::string& path, const std::function<std::string()>& make);

}  // namespace panel_host
