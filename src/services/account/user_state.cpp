/*
 * Turns the user record into JSON text and back. Writing passes each field through or_null, while
 * reading runs one typed reader per member on a local record and gives up at the first that
 * returns false, so a caller never receives a partly filled record. Both directions spell out the
 * same keys, so a key changed on one side only would lose its value on the next read.
 */
#include "services/account/user_state.h"

#include "base/bounded_json.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace qk::services::account {
namespace {

// An empty optional becomes null, which the readers below take as absent, so the round trip keeps
// it empty. A set 0, false or "" is written as itself.
template <typename T>
nlohmann::ordered_json or_null(const std::optional<T>& field) {
  if (!field) return nullptr;
  return *field;
}

// Reads one member into `field`; false when the member has a type the field cannot take.
bool read_text(const nlohmann::json& object, const char* key, std::optional<std::string>& field) {
  auto it = object.find(key);
  // Absent and null both succeed and leave `field` as it was, which is empty for a fresh record.
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  field = it->get<std::string>();
  return true;
}

// Takes only JSON true or false; a 0 or 1 here rejects the whole record.
bool read_bool(const nlohmann::json& object, const char* key, std::optional<bool>& field) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_boolean()) return false;
  field = it->get<bool>();
  return true;
}

template <typename Int>
bool read_integer(const nlohmann::json& object, const char* key, std::optional<Int>& field) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  // Parsed non-negative integers are held as unsigned, so they are checked before any signed
  // conversion: 18446744073709551615 read as signed 64-bit would turn into -1. For a 32-bit field,
  // 2147483647 passes and 2147483648 fails.
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return false;
    field = static_cast<Int>(value);
    return true;
  }
  // Floating-point numbers stop here, so 1.0 is refused even though its value is whole.
  if (!it->is_number_integer()) return false;
  const auto value = it->get<std::int64_t>();
  if (value < std::numeric_limits<Int>::min() || value > std::numeric_limits<Int>::max()) return false;
  field = static_cast<Int>(value);
  return true;
}

}  // namespace

std::string user_state_text(const UserState& s) {
  // The ordered variant keeps insertion order, where plain nlohmann::json would sort the keys.
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["user_id"] = or_null(s.user_id);
  object["email"] = or_null(s.email);
  object["balance"] = or_null(s.balance);
  object["is_overdue"] = or_null(s.is_overdue);
  object["getuncountedfee"] = or_null(s.getuncountedfee);
  object["serverlessurl"] = or_null(s.serverlessurl);
  object["single_client_maximum_concurrent_quantity"] = or_null(s.single_client_maximum_concurrent_quantity);
  object["selectpagesize"] = or_null(s.selectpagesize);
  object["enorcn"] = or_null(s.enorcn);
  object["gettyornormal"] = or_null(s.gettyornormal);
  object["keywordsorprompt"] = or_null(s.keywordsorprompt);
  object["workingDirectory"] = or_null(s.workingDirectory);
  // The replace handler swaps invalid UTF-8 for U+FFFD; the default handler would throw.
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<UserState> user_state_from_text(const std::string& text) {
  const nlohmann::json object = base::parse_json_bounded(text);
  if (object.is_discarded() || !object.is_object()) return std::nullopt;
  UserState s;
  // The chain stops at the first bad member: a balance of "12" in quotes skips the readers after
  // it.
  const bool ok = read_text(object, "user_id", s.user_id) && read_text(object, "email", s.email) &&
                  read_integer(object, "balance", s.balance) && read_bool(object, "is_overdue", s.is_overdue) &&
                  read_integer(object, "getuncountedfee", s.getuncountedfee) &&
                  read_text(object, "serverlessurl", s.serverlessurl) &&
                  read_integer(object, "single_client_maximum_concurrent_quantity",
                               s.single_client_maximum_concurrent_quantity) &&
                  read_integer(object, "selectpagesize", s.selectpagesize) &&
                  read_integer(object, "enorcn", s.enorcn) && read_integer(object, "gettyornormal", s.gettyornormal) &&
                  read_integer(object, "keywordsorprompt", s.keywordsorprompt) &&
                  read_text(object, "workingDirectory", s.workingDirectory);
  if (!ok) return std::nullopt;
  return s;
}

}  // namespace qk::services::account
