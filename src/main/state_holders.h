#pragma once
#include "runtime/async_mutex.h"
#include "runtime/async_rw_lock.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace qk {

// Access to a holder's contents for as long as the guard lives.
template <typename T>
class Locked {
 public:
  Locked(runtime::AsyncMutex::Guard guard, T& contents) : guard_(std::move(guard)), contents_(&contents) {}
  T* operator->() const { return contents_; }
  T& operator*() const { return *contents_; }

 private:
  runtime::AsyncMutex::Guard guard_;
  T* contents_;
};

// A process-wide holder: one instance for the life of the process, its contents behind a FIFO
// async mutex of one permit.
template <typename T>
class Holder {
 public:
  template <typename... A>
  explicit Holder(A&&... args) : contents_(std::forward<A>(args)...) {}
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  asio::awaitable<Locked<T>> lock() {
    auto guard = co_await mutex_.lock();
    co_return Locked<T>(std::move(guard), contents_);
  }

 private:
  runtime::AsyncMutex mutex_;
  T contents_;
};

// How a holder's contents are first built. Specialised for contents whose creation does more
// than default construction.
template <typename T>
struct HolderFactory {
  static Holder<T>* create() { return new Holder<T>(); }
};

// Obtains the process-wide holder of T, creating it on first use. Concurrent first users wait
// for the one creation and all get the same instance. The holder is never destroyed, so tasks
// still running while the process exits never see it go away.
template <typename T>
Holder<T>& obtain() {
  static Holder<T>* const instance = HolderFactory<T>::create();
  return *instance;
}

// The signed-in user's state; every field absent until restored or set.
struct UserState {
  std::optional<std::string> user_id;
  std::optional<std::string> email;
  std::optional<std::int64_t> balance;
  std::optional<bool> is_overdue;
  std::optional<std::int64_t> getuncountedfee;
  std::optional<std::string> serverlessurl;
  std::optional<std::int32_t> single_client_maximum_concurrent_quantity;
  std::optional<std::int32_t> selectpagesize;
  std::optional<std::int32_t> enorcn;
  std::optional<std::int32_t> gettyornormal;
  std::optional<std::int32_t> keywordsorprompt;
  std::optional<std::string> workingDirectory;
};

// The authentication state.
struct AuthService {
  bool has_app_handle = false;
  std::optional<std::string> token;
  std::optional<std::string> token_file_path;
  bool use_credential_store = true;
};

// The file service: the program uses its holder as a lock around image checks and moves.
struct FileService {
  std::optional<std::string> unused;
};

// The web-service client: base address and the token cell, itself behind a read-write lock.
struct ApiClient {
  std::string base_address;
  runtime::AsyncRwLock token_lock;
  std::optional<std::string> authorization;  // guarded by token_lock
};

using SharedUserState = Holder<UserState>;
using SharedAuthService = Holder<AuthService>;
using SharedFileService = Holder<FileService>;
using SharedApiClient = Holder<ApiClient>;

}  // namespace qk
