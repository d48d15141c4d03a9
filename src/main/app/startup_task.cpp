#include "main/app/startup_task.h"

#include "main/app/stored_token.h"
#include "main/commands/account_session.h"
#include "main/commands/catalogue_db.h"
#include "main/startup_signal.h"
#include "main/state_holders.h"
#include "runtime/fatal.h"
#include "runtime/run_blocking_for.h"
#include "services/account/account_settings.h"
#include "services/account/saved_state.h"
#include "services/account/token_file.h"
#include "utils/debug_text.h"
#include "utils/diagnostic_line.h"

#include <filesystem>

namespace qk::app {
namespace {

namespace account = services::account;

// Sets the start-up signal when the restoring steps end, however they end.
class RestoredOnExit {
 public:
  RestoredOnExit() = default;
  RestoredOnExit(const RestoredOnExit&) = delete;
  RestoredOnExit& operator=(const RestoredOnExit&) = delete;
  ~RestoredOnExit() { startup_restored().set(); }
};

// The credential-store entry "user_token", with a missing entry told apart from the store's
// failures; bounded in time like every call of the store.
asio::awaitable<SecretRead> read_user_token_entry(const account::CredentialAccess& access) {
  platform::CredentialStore* store = access.store;
  if (store == nullptr) co_return SecretRead{SecretRead::Kind::EntryFailed, "no credential store"};
  // Named, not built inside the co_await expression (g++ 12 would destroy it twice).
  std::function<std::optional<std::string>()> read_entry = [store] {
    return store->read(account::kAppIdentifier, account::kTokenEntryUser);
  };
  try {
    const auto read =
        co_await runtime::run_blocking_for<std::optional<std::string>>(access.runtime, read_entry, access.limit);
    if (!read) co_return SecretRead{SecretRead::Kind::ReadFailed, "the credential store did not answer in time"};
    if (!*read) co_return SecretRead{SecretRead::Kind::NoEntry, {}};
    co_return SecretRead{SecretRead::Kind::Secret, **read};
  } catch (const std::exception& e) {
    co_return SecretRead{SecretRead::Kind::ReadFailed, e.what()};
  }
}

}  // namespace

asio::awaitable<void> load_token(CommandContext& context) {
  auto auth = co_await obtain<AuthService>().lock();
  auth->app_handle = context.app;
  utils::print_out("[DEBUG] Initializing auth service...");
  const auto access = commands::credential_access(context);
  const bool usable = co_await account::keyring_available(access);
  auth->use_credential_store = usable;
  utils::print_out(std::string("[DEBUG] Keyring available: ") + (usable ? "true" : "false"));

  std::optional<SecretRead> entry;
  if (usable) entry = co_await read_user_token_entry(access);
  const auto path = account::token_file_path(auth->app_handle);
  auto load = [&entry, &path] { return load_stored_token(std::move(entry), path, account::kTokenFileKey); };
  const TokenOutcome outcome = co_await context.runtime.run_blocking(load);

  switch (outcome.kind) {
    case TokenOutcome::Kind::Error:
      utils::print_out("[DEBUG] Error loading token: " + outcome.text);
      break;
    case TokenOutcome::Kind::None:
      utils::print_out("[DEBUG] No stored token found");
      break;
    case TokenOutcome::Kind::Token:
      utils::print_out("[DEBUG] Token found during initialization");
      auth->token = outcome.text;
      break;
  }
}

namespace {

// A name beside `path` that nothing uses yet, for a store file that cannot be read.
std::filesystem::path aside_name(const std::filesystem::path& path) {
  std::error_code ignored;
  for (int n = 1;; ++n) {
    auto candidate = path;
    candidate += n == 1 ? ".unreadable" : ".unreadable-" + std::to_string(n);
    if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, ignored))) return candidate;
  }
}

// Opens "user_state.json". A file that cannot be read or parsed is set aside under another name
// and the state starts empty; a store that cannot be opened even then ends the process.
std::shared_ptr<platform::KeyValueStore> open_user_state_store(platform::AppHandle* app) {
  if (app == nullptr) runtime::fatal("Failed to open store: no application data folder");
  try {
    return app->store(account::kUserStateStoreName);
  } catch (const platform::StoreError& unreadable) {
    const auto folder = app->data_folder();
    std::error_code error;
    const auto path = folder ? *folder / account::kUserStateStoreName : std::filesystem::path();
    if (!folder || !std::filesystem::exists(std::filesystem::symlink_status(path, error)))
      runtime::fatal(unreadable.what());
    const auto aside = aside_name(path);
    std::filesystem::rename(path, aside, error);
    if (error) runtime::fatal(unreadable.what());
    utils::print_err(std::string("[WARN] ") + unreadable.what() + "; the file is kept as " +
                     utils::quoted_debug_text(aside.string()) + " and the user state starts empty");
  }
  try {
    return app->store(account::kUserStateStoreName);
  } catch (const platform::StoreError& failure) {
    runtime::fatal(failure.what());
  }
}

// Restores the saved user state; an absent or unreadable value leaves it as it is, silently.
asio::awaitable<std::shared_ptr<platform::KeyValueStore>> restore_user_state(CommandContext& context) {
  auto open = [&context] { return open_user_state_store(context.app); };
  auto store = co_await context.runtime.run_blocking(open);
  auto restored = account::read_saved_user_state(*store);
  if (restored) {
    utils::print_out("[DEBUG] Restored user state from store");
    auto state = co_await obtain<UserState>().lock();
    *state = std::move(*restored);
  }
  co_return store;
}

// Creates the catalogue when no command has yet and takes a handle of its connection.
asio::awaitable<services::SharedConnection> catalogue_connection() {
  auto catalogue = co_await obtain<CatalogueDb>().lock();
  co_return catalogue->connection;
}

}  // namespace

asio::awaitable<void> run_startup_task(CommandContext& context, StartupSettings settings) {
  std::shared_ptr<platform::KeyValueStore> store;
  {
    RestoredOnExit signal;
    co_await load_token(context);
    // Requests of the web-service client made after a restart carry the restored token.
    co_await commands::hand_token_to_client();
    store = co_await restore_user_state(context);
  }

  auto connection = co_await catalogue_connection();
  utils::print_out("[HTTP] Starting HTTP server...");
  http::ServerSettings server;
  server.page_origin = std::move(settings.page_origin);
  server.ports = std::move(settings.server_ports);
  const http::ServerState state{&context.events, std::move(connection)};
  const auto started = co_await http::start_server(context.runtime, state, server);
  if (started.port)
    utils::print_out("[HTTP] Server started on port " + std::to_string(*started.port));
  else
    utils::print_err("[HTTP] Failed to start server: " + started.error);
}

}  // namespace qk::app
