#pragma once
#include "runtime/async_mutex.h"
#include "runtime/async_rw_lock.h"
#include "runtime/fatal.h"
#include "services/account/api_client.h"
#include "services/account/auth_state.h"
#include "services/account/user_state.h"

#include <asio/awaitable.hpp>

#include <cstddef>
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
  // How many tasks wait for the lock right now.
  std::size_t waiting() const { return mutex_.waiting(); }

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

// The holders' contents live with their services.
using services::account::ApiClient;
using services::account::AuthService;
using services::account::UserState;

// The file service: the program uses its holder as a lock around image checks and moves.
struct FileService {
  std::optional<std::string> unused;
};

// The web-service client is built on first use; a failure to build it ends the process.
template <>
struct HolderFactory<ApiClient> {
  static Holder<ApiClient>* create() {
    try {
      return new Holder<ApiClient>(services::account::build_api_client());
    } catch (const std::exception& e) {
      runtime::fatal(services::account::client_build_failure_text(e.what()));
    }
  }
};

using SharedUserState = Holder<UserState>;
using SharedAuthService = Holder<AuthService>;
using SharedFileService = Holder<FileService>;
using SharedApiClient = Holder<ApiClient>;

}  // namespace qk
