/*
 * Keeps one user record as text in a key-value store, saving the store straight after each change.
 */
#include "services/account/saved_state.h"

namespace qk::services::account {

void save_user_state_into(platform::KeyValueStore& store, const UserState& state) {
  store.set(kUserStateKey, nlohmann::json(user_state_text(state)));
  store.save();
}

std::optional<UserState> read_saved_user_state(const platform::KeyValueStore& store) {
  auto value = store.get(kUserStateKey);
  // get<std::string>() throws on any other JSON type, so the type is tested first.
  if (!value || !value->is_string()) return std::nullopt;
  return user_state_from_text(value->get<std::string>());
}

void clear_saved_state(platform::KeyValueStore& store) {
  store.clear();
  store.save();
}

}  // namespace qk::services::account
