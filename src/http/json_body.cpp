/*
 * Turns a request body into JSON values in the order of the declared fields, or into a refusal
 * with its HTTP status. The checks run from the outside in: content type, syntax, repeated fields,
 * then the shape and type of each value. Repeats are caught by a watch that runs during parsing,
 * because the parsed object holds one value per key and no longer shows them. Objects and arrays
 * share the same per-field check.
 */
#include "http/json_body.h"

#include "base/bounded_json.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>

namespace qk::http {
namespace {

using nlohmann::json;

// Taking each character as unsigned matters: std::tolower is undefined for negative values, which
// bytes above 127 can give as plain char.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The result is a view into the caller's text and must not outlive it.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

BodyRefusal data_error(std::string reason) {
  return {422, "Failed to deserialize the JSON body into the target type: " + std::move(reason)};
}

// Checks one value against its field; answers the reason when it does not fit.
std::optional<std::string> misfit(const json& value, const FieldSpec& field) {
  const std::string name(field.name);
  switch (field.kind) {
    case FieldKind::Text:
      if (!value.is_string()) return name + ": invalid type, expected a string";
      return std::nullopt;
    case FieldKind::Int32:
      // True for signed and unsigned integers but not for floats, so 1.0 is refused as a wrong
      // type. The unsigned case is compared as 64-bit unsigned, so a huge value cannot wrap to a
      // negative one: 2147483648 is refused, 2147483647 passes.
      if (value.is_number_integer()) {
        const bool fits = value.is_number_unsigned()
                              ? value.get<std::uint64_t>() <= std::uint64_t{std::numeric_limits<std::int32_t>::max()}
                              : value.get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                                    value.get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max();
        if (!fits) return name + ": invalid value, expected i32";
        return std::nullopt;
      }
      return name + ": invalid type, expected i32";
  }
  return name + ": unknown field kind";
}

}  // namespace

bool is_json_content_type(std::string_view content_type) {
  // Without a semicolon, find gives npos and substr keeps the whole value. "Application/JSON;
  // charset=utf-8" becomes "application/json".
  const std::string value = lower(trim(content_type.substr(0, content_type.find(';'))));
  if (value == "application/json") return true;
  const std::string_view prefix = "application/";
  const std::string_view suffix = "+json";
  // The length must exceed 12 + 5 = 17, so something has to stand between prefix and suffix:
  // "application/+json" fails, "application/ld+json" with 19 passes.
  return value.size() > prefix.size() + suffix.size() && value.starts_with(prefix) && value.ends_with(suffix);
}

std::variant<std::vector<json>, BodyRefusal> read_json_record(std::string_view content_type, const std::string& body,
                                                              const std::vector<FieldSpec>& fields) {
  if (!is_json_content_type(content_type))
    return BodyRefusal{415, "Expected request with `Content-Type: application/json`"};

  // A declared field given twice at the top level is refused; other repeated keys are ignored
  // like every key that names no field.
  std::set<std::string> seen;
  std::optional<std::string> duplicate;
  const base::TopLevelKeyWatch watch = [&](const std::string& key) {
    const bool declared =
        std::any_of(fields.begin(), fields.end(), [&](const FieldSpec& field) { return field.name == key; });
    // insert reports false for a key already seen, and only the first repeat is kept for the
    // message. With a declared `id`, the keys id, x, x, id give the duplicate `id`; x is never
    // recorded.
    if (declared && !seen.insert(key).second && !duplicate) duplicate = key;
  };
  const json parsed = base::parse_json_bounded(body, watch);
  // Tested before the duplicate, so a broken body that also repeats a field gets 400, not 422.
  if (parsed.is_discarded())
    return BodyRefusal{400, "Failed to parse the request body as JSON"};
  if (duplicate) return data_error("duplicate field `" + *duplicate + "`");

  std::vector<json> values;
  if (parsed.is_object()) {
    // Walking the fields rather than the keys puts the values in declared order, skips unknown
    // keys and reports the first bad field in that order.
    for (const auto& field : fields) {
      const auto found = parsed.find(std::string(field.name));
      if (found == parsed.end()) return data_error("missing field `" + std::string(field.name) + "`");
      if (auto reason = misfit(*found, field)) return data_error(*reason);
      values.push_back(*found);
    }
    return values;
  }
  if (parsed.is_array()) {
    // Position alone links value to field here, so the counts must match before indexing: three
    // values for two fields give "invalid length 3, expected 2 values".
    if (parsed.size() != fields.size())
      return data_error("invalid length " + std::to_string(parsed.size()) + ", expected " +
                        std::to_string(fields.size()) + " values");
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (auto reason = misfit(parsed[i], fields[i])) return data_error(*reason);
      values.push_back(parsed[i]);
    }
    return values;
  }
  // Reached by valid JSON that is a bare string, number, boolean or null.
  return data_error("invalid type, expected a record");
}

}  // namespace qk::http
