#include "services/account/credential_tokens.h"

#include "runtime/run_blocking_for.h"
#include "services/account/account_settings.h"

#include <iostream>

namespace qk::services::account {
namespace {

// Runs one call of the store; a time-out becomes a CredentialError.
template <typename T>
asio::awaitable<T> call_store(const CredentialAccess& access, std::function<T()> call) {
  auto outcome = co_await runtime::run_blocking_for<T>(access.runtime, std::move(call), access.limit);
  if (!outcome) throw platform::CredentialError("the credential store did not answer in time");
  co_return std::move(*outcome);
}

}  // namespace

asio::awaitable<bool> keyring_available(const CredentialAccess& access) {
  if (access.store == nullptr) co_return false;
  platform::CredentialStore* store = access.store;
  try {
    co_await call_store<bool>(access, [store] {
      store->store(kAppIdentifier, kProbeEntryUser, "test");
      return true;
    });
  } catch (const std::exception&) {
    co_return false;
  }
  try {
    co_await call_store<bool>(access, [store] { return store->remove(kAppIdentifier, kProbeEntryUser); });
  } catch (const std::exception&) {
    // The probe entry may stay behind; the store took the write, which is what counts.
  }
  co_return true;
}

asio::awaitable<bool> save_token_to_credential_store(const CredentialAccess& access, const std::string& token) {
  if (!co_await keyring_available(access)) co_return false;
  platform::CredentialStore* store = access.store;
  std::string failure;
  try {
    co_await call_store<bool>(access, [store, token] {
      store->store(kAppIdentifier, kTokenEntryUser, token);
      return true;
    });
    std::cout << "[DEBUG] Token saved to system keyring" << std::endl;
    co_return true;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  std::cout << "[WARN] Failed to save to keyring: " << failure << ", falling back to file" << std::endl;
  co_return false;
}

asio::awaitable<std::optional<std::string>> read_token_from_credential_store(const CredentialAccess& access) {
  if (access.store == nullptr) co_return std::nullopt;
  platform::CredentialStore* store = access.store;
  try {
    co_return co_await call_store<std::optional<std::string>>(
        access, [store] { return store->read(kAppIdentifier, kTokenEntryUser); });
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

asio::awaitable<void> delete_token_from_credential_store(const CredentialAccess& access) {
  if (access.store == nullptr) co_return;
  platform::CredentialStore* store = access.store;
  std::string failure;
  try {
    if (co_await call_store<bool>(access, [store] { return store->remove(kAppIdentifier, kTokenEntryUser); }))
      std::cout << "[DEBUG] Token deleted from keyring" << std::endl;
    co_return;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  std::cout << "[WARN] Failed to delete from keyring: " << failure << std::endl;
}

}  // namespace qk::services::account
