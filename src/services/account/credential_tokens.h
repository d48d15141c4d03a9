#pragma once
#include "platform/credential_store.h"
#include "runtime/runtime.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <optional>
#include <string>

namespace qk::services::account {

inline constexpr const char* kTokenEntryUser = "user_token";
inline constexpr const char* kProbeEntryUser = "test";

// How token storage reaches the credential store: each call runs on the blocking pool and is
// given up after `limit` (a locked keyring's prompt, a stalled bus); a call given up counts as
// a failure of the store. A null store is a store that is never usable.
struct CredentialAccess {
  runtime::Runtime& runtime;
  platform::CredentialStore* store = nullptr;
  std::chrono::milliseconds limit{4000};
};

// Whether the credential store takes a write: stores and deletes the entry "test". Prints
// nothing. Answers promptly without a session bus.
asio::awaitable<bool> keyring_available(const CredentialAccess& access);

// Keeps the token in the entry "user_token" when the probe passes. Answers true when it is
// stored ("[DEBUG] Token saved to system keyring"); false after a failed probe (no line) or a
// failed write (a warning line ending ", falling back to file"), so the caller uses the file.
asio::awaitable<bool> save_token_to_credential_store(const CredentialAccess& access, const std::string& token);

// Deletes the entry "user_token", silently: before a token goes to the file, so that an older
// entry (perhaps of another account) is not preferred at the next start. Never fails.
asio::awaitable<void> forget_token_entry(const CredentialAccess& access);

// Deletes the entry "user_token": "[DEBUG] Token deleted from keyring" when one was deleted,
// nothing when there was none, a warning line on any other failure. Never fails.
asio::awaitable<void> delete_token_from_credential_store(const CredentialAccess& access);

}  // namespace qk::services::account
