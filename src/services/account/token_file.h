#pragma once
#include "platform/app_handle.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qk::services::account {

// A failure of token storage; what() is the text the page sees.
class TokenStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kTokenFileName = "token.enc";

// Byte i of `bytes` combined by exclusive-or with byte (i mod key length) of `key`. Encodes and
// decodes the token file alike (the start-up task reads it back: main/app/stored_token.h).
std::string xor_with_key(std::string_view bytes, std::string_view key);

// Where the token file lives, computed afresh on every call: the application's data folder when
// the handle gives one; else $APPDATA/quarvelin, $USERPROFILE/AppData/Roaming/quarvelin or
// $HOME/.quarvelin (the first that is set and valid UTF-8); nothing when none is.
std::optional<std::string> token_file_path(const platform::AppHandle* app);

// Replaces the token file with the encoded token: its folder is created with mode 0700 when
// missing, the file with mode 0600, written to a temporary file beside it, synced and renamed
// into place; a link at the path is replaced, never followed. Throws TokenStoreError with
// "Failed to create directory: ", "Failed to create file: " or "Failed to write token: " and
// the system's text.
void write_token_file(const std::string& path, std::string_view token, std::string_view key);

// Deletes the token file; a missing file is no failure. Throws TokenStoreError with the
// system's text.
void remove_token_file(const std::string& path);

}  // namespace qk::services::account
