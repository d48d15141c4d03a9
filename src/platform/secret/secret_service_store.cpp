/*
 * Stores, reads and removes passwords through libsecret's blocking calls, with service and user
 * name as the lookup attributes. Each operation first checks that a session bus is plausible, then
 * makes one call with an ErrorOwner to receive the error. Failures become CredentialError, whereas
 * an absent entry is an ordinary result.
 */
#include "platform/secret/secret_service_store.h"

#include <libsecret/secret.h>

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace qk::platform {
namespace {

// Static, so the returned pointer stays valid. DONT_MATCH_NAME makes searches compare the
// attributes alone, which also finds entries saved under another schema name. The null name ends
// the attribute list.
const SecretSchema* generic_schema() {
  static const SecretSchema schema = {
      "org.freedesktop.Secret.Generic",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"username", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Receives the GError that libsecret allocates and frees it on every way out, including a throw.
// text() returns a copy that outlives it.
struct ErrorOwner {
  GError* error = nullptr;
  ~ErrorOwner() {
    if (error != nullptr) g_error_free(error);
  }
  std::string text() const { return error != nullptr && error->message != nullptr ? error->message : "unknown error"; }
};

// Owns a looked-up password; secret_password_free overwrites the memory before releasing it.
struct SecretText {
  gchar* text = nullptr;
  ~SecretText() {
    if (text != nullptr) secret_password_free(text);
  }
};

// libsecret would otherwise try to launch a bus of its own (X11 autolaunch), which can hang.
void require_session_bus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return;
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  // Without an address variable, a socket named "bus" in the runtime folder is the usual place of
  // the user's bus and is accepted too. Only its existence is checked, so the later call can still
  // fail to connect.
  if (runtime_dir != nullptr && *runtime_dir != '\0') {
    struct stat info {};
    if (::stat((std::string(runtime_dir) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return;
  }
  throw CredentialError("no session bus to reach the Secret Service");
}

}  // namespace

void SecretServiceStore::store(const std::string& service, const std::string& user, const std::string& secret) {
  require_session_bus();
  ErrorOwner failure;
  // The label is only for display in keyring tools; entries are found by their attributes, and
  // storing the same pair again replaces the secret.
  const std::string label = user + "@" + service;
  const gboolean stored = secret_password_store_sync(generic_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                     secret.c_str(), nullptr, &failure.error, "service",
                                                     service.c_str(), "username", user.c_str(), nullptr);
  if (!stored) throw CredentialError(failure.text());
}

std::optional<std::string> SecretServiceStore::read(const std::string& service, const std::string& user) {
  require_session_bus();
  ErrorOwner failure;
  SecretText found;
  found.text = secret_password_lookup_sync(generic_schema(), nullptr, &failure.error, "service", service.c_str(),
                                           "username", user.c_str(), nullptr);
  // A null password is ambiguous, so the error is checked first: with an error the lookup failed,
  // without one no entry matches.
  if (failure.error != nullptr) throw CredentialError(failure.text());
  if (found.text == nullptr) return std::nullopt;
  return std::string(found.text);
}

bool SecretServiceStore::remove(const std::string& service, const std::string& user) {
  require_session_bus();
  ErrorOwner failure;
  const gboolean removed = secret_password_clear_sync(generic_schema(), nullptr, &failure.error, "service",
                                                      service.c_str(), "username", user.c_str(), nullptr);
  // FALSE without an error means that there was nothing to remove.
  if (failure.error != nullptr) throw CredentialError(failure.text());
  return removed != FALSE;
}

}  // namespace qk::platform
