#pragma once
#include "platform/app_handle.h"

#include <optional>
#include <string>

namespace qk::services::account {

// The authentication state: the application handle (set at start-up), the current sign-in
// token, and whether the credential store is used (set at start-up from its probe).
struct AuthService {
  platform::AppHandle* app_handle = nullptr;
  std::optional<std::string> token;
  bool use_credential_store = true;
};

}  // namespace qk::services::account
