#include "services/account/credential_tokens.h"

#include "runtime/run_blocking_for.h"
#include "services/account/account_settings.h"

#include <iostream>

namespace qk::services::account {
namespace {

// Runs one call of the store; a time-out becomes a CredentialError.
// Callers pass a named std::function: nothing that owns data may be built inside a co_await
// expression (see run_blocking).
template <typename T>
asio::awaitable<T> call_store(const CredentialAccess& access, const std::function<T()>& call) {
  auto outcome = co_await runtime::run_blocking_for<T>(access.runtime, call, access.limit);
  if (!outcome) throw platform::CredentialError("the credential store did not answer in time");
  co_return std::move(*outcome);
}

}  // namespace

asio::awaitable<bool> keyring_available(const CredentialAccess& access) {
  if (access.store == nullptr) co_return false;
  platform::CredentialStore* store = access.store;
  const std::function<bool()> write_probe = [store] {
    store->store(kAppIdentifier, kProbeEntryUser, "test");
    return true;
  };
  const std::function<bool()> remove_probe = [store] { return store->remove(kAppIdentifier, kProbeEntryUser); };
  try {
    co_await call_store(access, write_probe);
  } catch (const std::exception&) {
    co_return false;
  }
  try {
    co_await call_store(access, remove_probe);
  } catch (const std::exception&) {
    // The probe entry may stay behind; the store took the write, which is what counts.
  }
  co_return true;
}

asio::awaitable<bool> save_token_to_credential_store(const CredentialAccess& access, const std::string& token) {
  if (!co_await keyring_available(access)) co_return false;
  platform::CredentialStore* store = access.store;
  std::string failure;
  const std::function<bool()> write_token = [store, token] {
    store->store(kAppIdentifier, kTokenEntryUser, token);
    return true;
  };
  try {
    co_await call_store(access, write_token);
    std::cout << "[DEBUG] Token saved to system keyring" << std::endl;
    co_return true;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  std::cout << "[WARN] Failed to save to keyring: " << failure << ", falling back to file" << std::endl;
  co_return false;
}

asio::awaitable<void> forget_token_entry(const CredentialAccess& access) {
  if (access.store == nullptr) co_return;
  platform::CredentialStore* store = access.store;
  const std::function<bool()> remove_token = [store] { return store->remove(kAppIdentifier, kTokenEntryUser); };
  try {
    co_await call_store(access, remove_token);
  } catch (const std::exception&) {
    // A store that cannot be reached holds nothing the next start could read either.
  }
}

asio::awaitable<void> delete_token_from_credential_store(const CredentialAccess& access) {
  if (access.store == nullptr) co_return;
  platform::CredentialStore* store = access.store;
  std::string failure;
  const std::function<bool()> remove_token = [store] { return store->remove(kAppIdentifier, kTokenEntryUser); };
  try {
    if (co_await call_store(access, remove_token))
      std::cout << "[DEBUG] Token deleted from keyring" << std::endl;
    co_return;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  std::cout << "[WARN] Failed to delete from keyring: " << failure << std::endl;
}

}  // namespace qk::services::account
