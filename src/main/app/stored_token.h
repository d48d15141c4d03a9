#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qk::app {

// What one step of the stored-token loading found.
struct TokenOutcome {
  enum class Kind { Token, None, Error };
  Kind kind = Kind::None;
  std::string text;  // the token, or the error text

  static TokenOutcome token(std::string text) { return {Kind::Token, std::move(text)}; }
  static TokenOutcome none() { return {Kind::None, {}}; }
  static TokenOutcome error(std::string text) { return {Kind::Error, std::move(text)}; }
};

// What reading the credential-store entry "user_token" gave.
struct SecretRead {
  enum class Kind { Secret, NoEntry, EntryFailed, ReadFailed };
  Kind kind = Kind::NoEntry;
  std::string text;  // the secret, or the store's error text
};

// The token file alone: its bytes XORed with the repeating `key`, read as UTF-8 text. Prints
// where it looks and the token's length, never the token.
TokenOutcome read_token_file(const std::optional<std::string>& path, std::string_view key);

// The credential store's entry first (only when `use_credential_store`), then the token file.
TokenOutcome load_stored_token(bool use_credential_store, const std::function<SecretRead()>& read_user_token,
                               const std::optional<std::string>& token_path, std::string_view key);

}  // namespace qk::app
