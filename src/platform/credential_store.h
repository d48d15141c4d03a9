#pragma once
#include <optional>
#include <stdexcept>
#include <string>

namespace qk::platform {

// A failure of the credential store; what() is the store's own text, never the secret.
class CredentialError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The desktop's credential store: secrets named by a service and a user name. Every call may
// block (a bus round trip, an unlock prompt); callers run them on the blocking pool with a
// time-out.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Stores `secret` under (service, user), replacing an earlier one. Throws CredentialError.
  virtual void store(const std::string& service, const std::string& user, const std::string& secret) = 0;
  // The secret, or nothing when no entry exists. Throws CredentialError for every other failure.
  virtual std::optional<std::string> read(const std::string& service, const std::string& user) = 0;
  // Deletes the entry; false when there was none. Throws CredentialError for every other failure.
  virtual bool remove(const std::string& service, const std::string& user) = 0;
};

}  // namespace qk::platform
