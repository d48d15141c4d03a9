#pragma once
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qk::services::account {

// A reply that does not decode as the record it must be. The text ends with the position of the
// fault: "missing field `status` at line 1 column 20".
class JsonReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where a value ends in the text (1-based line and column of its last character).
struct TextPosition {
  std::size_t line = 1;
  std::size_t column = 0;
};

// One JSON value as written: objects keep every member in order, duplicates included, and
// numbers keep their kind (non-negative integer, negative integer, other number).
struct JsonNode {
  enum class Kind { null, boolean, unsigned_integer, negative_integer, floating, string, array, object };
  Kind kind = Kind::null;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double floating_value = 0;
  std::string text;  // the string's content
  std::vector<JsonNode> items;
  struct Member;
  std::vector<Member> members;
  TextPosition end;
};

struct JsonNode::Member {
  std::string key;
  TextPosition key_end;
  JsonNode value;
};

// Reads one JSON value, white space around it allowed. Throws JsonReadError ("expected value",
// "trailing characters", "EOF while parsing ...", each with its position).
JsonNode parse_json_strictly(std::string_view text);

// The value as nlohmann JSON; of members given twice the last one counts.
nlohmann::json to_json(const JsonNode& node);

// What a value is, as the messages name it: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"a\"", "sequence", "map".
std::string describe(const JsonNode& node);

// The error of a value at its position: "<what> at line L column C".
JsonReadError error_at(const std::string& what, const TextPosition& where);
JsonReadError invalid_type(const JsonNode& node, std::string_view expected);

std::int32_t read_i32(const JsonNode& node);
std::int64_t read_i64(const JsonNode& node);
std::string read_string(const JsonNode& node);
std::optional<std::int32_t> read_optional_i32(const JsonNode& node);  // null: nothing
std::optional<std::string> read_optional_string(const JsonNode& node);
// A yes/no field: true/false, or an integer in the signed 64-bit range (0 no, else yes);
// "expected integer 0 or 1" for other numbers, "expected boolean or integer" for other values.
bool read_bool_from_int(const JsonNode& node);

// A record read by field name (object form) or by position (array form, fields in declared
// order). Members of other names are skipped; a field given twice fails ("duplicate field
// `x`"); missing required fields fail after the object, in declared order ("missing field `x`").
struct FieldReader {
  std::string_view name;
  bool required;
  std::function<void(const JsonNode&)> read;
};
void read_record(const JsonNode& node, std::string_view record_name, std::span<const FieldReader> fields);

}  // namespace qk::services::account
