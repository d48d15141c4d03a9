#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qk::app {

// What one step of the stored-token loading found. (The two records here have constructors:
// g++ 12 destroys an aggregate that a co_await expression yields twice.)
struct TokenOutcome {
  enum class Kind { Token, None, Error };
  TokenOutcome() = default;
  TokenOutcome(Kind k, std::string t) : kind(k), text(std::move(t)) {}
  Kind kind = Kind::None;
  std::string text;  // the token, or the error text

  static TokenOutcome token(std::string text) { return {Kind::Token, std::move(text)}; }
  static TokenOutcome none() { return {Kind::None, {}}; }
  static TokenOutcome error(std::string text) { return {Kind::Error, std::move(text)}; }
};

// What reading the credential-store entry "user_token" gave.
struct SecretRead {
  enum class Kind { Secret, NoEntry, EntryFailed, ReadFailed };
  SecretRead() = default;
  SecretRead(Kind k, std::string t) : kind(k), text(std::move(t)) {}
  Kind kind = Kind::NoEntry;
  std::string text;  // the secret, or the store's error text
};

// The longest token file that is read; a token is far shorter.
inline constexpr std::size_t kMaxTokenFileBytes = std::size_t{1} << 20;

// The token file alone: its bytes XORed with the repeating `key`, read as UTF-8 text. Prints
// where it looks and the token's length, never the token. Only a regular file (or a link to
// one) of at most kMaxTokenFileBytes is read; anything else is an error, and a FIFO or a
// device is never waited for.
TokenOutcome read_token_file(const std::optional<std::string>& path, std::string_view key);

// The credential store's entry first (`user_token_entry`, read only when the store is used),
// then the token file.
TokenOutcome load_stored_token(std::optional<SecretRead> user_token_entry, const std::optional<std::string>& token_path,
                               std::string_view key);

}  // namespace qk::app
