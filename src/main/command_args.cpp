/*
 * Checks a call's JSON arguments against a command's list of specs and keeps the accepted ones in
 * a CommandArgs. read_command_args goes through the specs in order, runs mismatch and then
 * nested_too_deep on the value, and moves it into a new object. The first failure stops the walk
 * with a text built by rejection. The getters rely on those checks and don't repeat them, so a
 * command body must ask for a key its own spec lists, through the getter of that kind.
 */
#include "main/command_args.h"

#include <limits>
#include <utility>
#include <vector>

namespace qk {
namespace {

using nlohmann::json;

// Scalars are quoted with their value, but arrays and objects are only named, which keeps the text
// short and avoids a recursive dump of input whose depth has not been measured yet.
std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean `" + v.dump() + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::string: return "string " + v.dump();
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

// For 1.5 given to an integer key this makes "invalid type: floating point `1.5`, expected a
// 32-bit integer".
std::string invalid_type(const json& v, std::string_view expected) {
  return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}

// Needs a JSON integer. The unsigned case goes first because a value above the signed 64-bit range
// would change when read as int64_t. 2147483647 fits, 2147483648 does not.
bool fits_i32(const json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= std::uint64_t{std::numeric_limits<std::int32_t>::max()};
  const auto n = v.get<std::int64_t>();
  return n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max();
}

// Answers the reason why `v` is not of `kind`, or nothing when it is.
std::optional<std::string> mismatch(ArgKind kind, const json& v) {
  switch (kind) {
    case ArgKind::integer:
      // The test is on the stored type, not the numeric value: 3.0 is held as a floating point
      // number and is refused.
      if (!v.is_number_integer()) return invalid_type(v, "a 32-bit integer");
      if (!fits_i32(v)) return "invalid value: integer `" + v.dump() + "`, expected a 32-bit integer";
      return std::nullopt;
    case ArgKind::text:
      if (!v.is_string()) return invalid_type(v, "a string");
      return std::nullopt;
    case ArgKind::optional_text:
      if (!v.is_string() && !v.is_null()) return invalid_type(v, "a string or null");
      return std::nullopt;
    case ArgKind::texts:
      if (!v.is_array()) return invalid_type(v, "a sequence of strings");
      for (const auto& item : v)
        if (!item.is_string()) return invalid_type(item, "a string");
      return std::nullopt;
    case ArgKind::values:
      if (!v.is_array()) return invalid_type(v, "a sequence");
      return std::nullopt;
    case ArgKind::value: return std::nullopt;
  }
  return std::nullopt;
}

// True when `value` holds arrays or objects more than kMaxArgumentNesting levels deep. Walks
// with its own stack, so any depth can be measured.
bool nested_too_deep(const json& value) {
  // For [[1]] the outer array is level 1 and the inner one level 2; the number is pushed with
  // level 3 but skipped, since only arrays and objects count.
  std::vector<std::pair<const json*, int>> pending{{&value, 1}};
  while (!pending.empty()) {
    const auto [item, level] = pending.back();
    pending.pop_back();
    if (!item->is_structured()) continue;
    // Level 256 is still accepted, level 257 is not.
    if (level > kMaxArgumentNesting) return true;
    for (const json& child : *item) pending.emplace_back(&child, level + 1);
  }
  return false;
}

std::string rejection(std::string_view command, std::string_view key, const std::string& reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return text;
}

}  // namespace

std::optional<CommandArgs> read_command_args(std::string_view command, std::span<const ArgSpec> specs,
                                             json args, std::string& error) {
  json checked = json::object();
  for (const ArgSpec& spec : specs) {
    json* member = nullptr;
    // Arguments that are not an object have no members, so each required key is reported as
    // missing. With an empty spec list the loop does not run and arguments of any shape are
    // accepted.
    if (args.is_object()) {
      auto it = args.find(spec.key);
      if (it != args.end()) member = &*it;
    }
    if (member == nullptr) {
      // Stored as an explicit null, because the getter looks the key up with at(), which throws
      // when it is absent.
      if (spec.kind == ArgKind::optional_text) {
        checked[std::string(spec.key)] = nullptr;
        continue;
      }
      error = rejection(command, spec.key,
                        "command " + std::string(command) + " missing required key " + std::string(spec.key));
      return std::nullopt;
    }
    // A key that is present with null arrives here, so null for a text key is reported as a wrong
    // type, not as a missing key.
    if (auto reason = mismatch(spec.kind, *member)) {
      error = rejection(command, spec.key, *reason);
      return std::nullopt;
    }
    if (nested_too_deep(*member)) {
      error = rejection(command, spec.key,
                        "nested deeper than " + std::to_string(kMaxArgumentNesting) + " levels of arrays and objects");
      return std::nullopt;
    }
    // Keys outside the specs are never moved over, so extra arguments are dropped without an
    // error.
    checked[std::string(spec.key)] = std::move(*member);
  }
  return CommandArgs(std::move(checked));
}

const json& CommandArgs::at(std::string_view key) const { return values_.at(std::string(key)); }

std::int32_t CommandArgs::integer(std::string_view key) const { return at(key).get<std::int32_t>(); }

// The reference points into this CommandArgs and must not outlive it; optional_text and texts
// return copies instead.
const std::string& CommandArgs::text(std::string_view key) const { return at(key).get_ref<const std::string&>(); }

std::optional<std::string> CommandArgs::optional_text(std::string_view key) const {
  const json& v = at(key);
  if (v.is_null()) return std::nullopt;
  return v.get<std::string>();
}

std::vector<std::string> CommandArgs::texts(std::string_view key) const {
  return at(key).get<std::vector<std::string>>();
}

const json& CommandArgs::values(std::string_view key) const { return at(key); }
const json& CommandArgs::value(std::string_view key) const { return at(key); }

}  // namespace qk
