#pragma once
#include "platform/credential_store.h"

namespace qk::platform {

// The credential store over the freedesktop Secret Service (libsecret). Entries use the
// generic secret schema with the attributes "service" and "username", so
// `secret-tool lookup service <service> username <user>` finds them. Without a session bus the
// calls fail at once instead of starting one.
class SecretServiceStore : public CredentialStore {
 public:
  void store(const std::string& service, const std::string& user, const std::string& secret) override;
  std::optional<std::string> read(const std::string& service, const std::string& user) override;
  bool remove(const std::string& service, const std::string& user) override;
};

}  // namespace qk::platform
