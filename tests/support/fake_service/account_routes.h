#pragma once
#include "support/fake_service/fake_web_service.h"

#include <string>

namespace qk::test {

// The account the fake serves on its happy path.
struct FakeAccount {
  std::string token = "fake-token-0123456789";
  nlohmann::json userid = 42;
  std::string email = "photographer@example.com";
  std::int64_t balance = 1200;
  std::int64_t getuncountedfee = 7;
  int single_client_maximum_concurrent_quantity = 5;
  std::string latest_client_version = "1.0.9";
};

// The paths of the account service.
namespace account_paths {
inline constexpr const char* kLogin = "/auth/login";
inline constexpr const char* kAuthenticate = "/api/client_authenticateToken";
inline constexpr const char* kBalance = "/api/client_getbalance";
inline constexpr const char* kLatestVersion = "/api/client_getsetting_latestclientversion";
inline constexpr const char* kDeductNormal = "/api/client_insertdeductions";
inline constexpr const char* kDeductGetty = "/api/client_insertdeductions_getty";
inline constexpr const char* kDeductPrompt = "/api/client_insertdeductions_prompt";
inline constexpr const char* kDeductNormalEnhanced = "/api/client_insertNormalEnhancedDeductions";
inline constexpr const char* kDeductGettyEnhanced = "/api/client_insertdeductions_getty_enhanced";
}  // namespace account_paths

// Envelope replies of the account service.
nlohmann::json envelope(int status, const std::string& message, const nlohmann::json& data = nullptr);

// The balance record of `account`, naming the fake itself as the keyword service.
nlohmann::json balance_data(const FakeAccount& account, const std::string& keyword_service_url);

// Adds every account route with its happy-path answer: sign-in answers the account's token and
// record (with the e-mail sent), the token check accepts the account's token only, the balance
// names the fake as keyword service, the version is the account's, deductions are booked.
void add_account_routes(FakeWebService& service, const FakeAccount& account = {});

}  // namespace qk::test
