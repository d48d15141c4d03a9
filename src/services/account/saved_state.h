#pragma once
#include "platform/key_value_store.h"
#include "services/account/user_state.h"

#include <optional>

namespace qk::services::account {

inline constexpr const char* kUserStateStoreName = "user_state.json";
inline constexpr const char* kUserStateKey = "user_state";

// Puts the record under "user_state" as a JSON string holding its compact text, replacing the
// earlier value, and saves the store to its file now. Throws platform::StoreError.
void save_user_state_into(platform::KeyValueStore& store, const UserState& state);

// The record saved in the store; nothing when the key is absent, is not a JSON string, or its
// text does not decode.
std::optional<UserState> read_saved_user_state(const platform::KeyValueStore& store);

// Removes every key and saves the store now (sign-out). Throws platform::StoreError.
void clear_saved_state(platform::KeyValueStore& store);

}  // namespace qk::services::account
