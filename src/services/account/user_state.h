#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace qk::services::account {

// The signed-in user's account and preference record; every field absent until restored or set.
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

  bool operator==(const UserState&) const = default;
};

// The record as compact JSON text: all twelve members in declared order, absent ones as null.
std::string user_state_text(const UserState& state);

// The record from that text: members matched by name, missing or null ones absent, others
// skipped. Nothing when the text is not a JSON object or a member has the wrong type.
std::optional<UserState> user_state_from_text(const std::string& text);

}  // namespace qk::services::account
