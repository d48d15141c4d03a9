/*
 * Parses JSON text into a tree of nodes that remember where they ended, then reads typed values
 * and whole records out of that tree. The parser is a recursive descent over the bytes that throws
 * at the first error. The read_ functions check a node's kind and range and report the node's end
 * position, so type errors found after parsing still point into the text. read_record ties the two
 * halves together by running a table of field readers over one object or array.
 */
#include "services/account/strict_json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace qk::services::account {
namespace {

// One parser handles one text. The byte offset and the line and column must move together, so
// reading goes through advance(); peek() and advance() need done() to be false first. Columns
// count bytes, not characters.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  JsonNode parse_document() {
    skip_space();
    JsonNode value = parse_value();
    skip_space();
    if (at_ < text_.size()) {
      // The offending byte is consumed first, so the reported column is that of the byte itself
      // and not of the one before it. Other failures in this class do the same.
      advance();
      throw error_at("trailing characters", position_);
    }
    return value;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  TextPosition position_;
  // The number of parse_value calls in progress. It is not wound back on a throw, since the parse
  // is then over.
  std::size_t depth_ = 0;

  bool done() const { return at_ >= text_.size(); }
  char peek() const { return text_[at_]; }
  char advance() {
    const char c = text_[at_++];
    if (c == '\n') {
      ++position_.line;
      position_.column = 0;
    } else {
      ++position_.column;
    }
    return c;
  }
  void skip_space() {
    while (!done() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) advance();
  }
  [[noreturn]] void fail(const char* what) { throw error_at(what, position_); }
  // The caller has only peeked at the first letter, so the whole word is matched here. "nul" at
  // the end of the text is an EOF error, while "nulx" is an "expected ident" error at the x.
  void expect_word(std::string_view word) {
    for (char c : word) {
      if (done()) fail("EOF while parsing a value");
      if (advance() != c) fail("expected ident");
    }
  }

  JsonNode parse_value() {
    if (done()) fail("EOF while parsing a value");
    // Bounds the recursion here and in to_json. 128 nested empty arrays pass, but a number inside
    // the innermost one would be level 129 and is refused.
    if (++depth_ > 128) fail("recursion limit exceeded");
    // The null branch sets no kind and the false branch sets no value, so both rely on a new node
    // being null and false.
    JsonNode node;
    const char c = peek();
    if (c == 'n') {
      expect_word("null");
    } else if (c == 't') {
      expect_word("true");
      node.kind = JsonNode::Kind::boolean;
      node.boolean = true;
    } else if (c == 'f') {
      expect_word("false");
      node.kind = JsonNode::Kind::boolean;
    } else if (c == '"') {
      node.kind = JsonNode::Kind::string;
      node.text = parse_string();
    } else if (c == '[') {
      parse_array(node);
    } else if (c == '{') {
      parse_object(node);
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      parse_number(node);
    } else {
      advance();
      fail("expected value");
    }
    // Taken right after the value's last byte, before any space that follows; type and range
    // errors report this position.
    node.end = position_;
    --depth_;
    return node;
  }

  void parse_array(JsonNode& node) {
    node.kind = JsonNode::Kind::array;
    advance();
    skip_space();
    if (!done() && peek() == ']') {
      advance();
      return;
    }
    // Each pass reads one item and then its separator. The check after the comma is what rejects
    // [1,]; for text ending in "[1," parse_value raises the EOF error instead.
    for (;;) {
      skip_space();
      node.items.push_back(parse_value());
      skip_space();
      if (done()) fail("EOF while parsing a list");
      const char c = advance();
      if (c == ']') return;
      if (c != ',') fail("expected `,` or `]`");
      skip_space();
      if (!done() && peek() == ']') fail("trailing comma");
    }
  }

  // Members are kept in text order and repeated keys are kept too, so that read_record can see a
  // duplicate and refuse it.
  void parse_object(JsonNode& node) {
    node.kind = JsonNode::Kind::object;
    advance();
    skip_space();
    if (!done() && peek() == '}') {
      advance();
      return;
    }
    for (;;) {
      skip_space();
      if (done()) fail("EOF while parsing an object");
      if (peek() != '"') {
        advance();
        fail("key must be a string");
      }
      JsonNode::Member member;
      member.key = parse_string();
      // Saved before the colon and value are read, so a duplicate-field error points at the key's
      // closing quote.
      member.key_end = position_;
      skip_space();
      if (done()) fail("EOF while parsing an object");
      if (advance() != ':') fail("expected `:`");
      skip_space();
      member.value = parse_value();
      node.members.push_back(std::move(member));
      skip_space();
      if (done()) fail("EOF while parsing an object");
      const char c = advance();
      if (c == '}') return;
      if (c != ',') fail("expected `,` or `}`");
      skip_space();
      if (!done() && peek() == '}') fail("trailing comma");
    }
  }

  // Reads exactly four hex digits, highest first: "20AC" gives 0x20AC. The backslash and the u are
  // already consumed.
  unsigned hex4() {
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      if (done()) fail("EOF while parsing a string");
      const char c = advance();
      value <<= 4;
      if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
      else fail("invalid escape");
    }
    return value;
  }

  // Picks the length by the size of the code point: 0x20AC falls in the three-byte range and
  // becomes E2 82 AC. Surrogates do not arrive here, because parse_string has combined or refused
  // them.
  static void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // The caller has already seen the opening quote. Bytes outside escapes are copied as they stand,
  // so the result holds the same encoding as the input.
  std::string parse_string() {
    advance();  // opening quote
    std::string out;
    for (;;) {
      if (done()) fail("EOF while parsing a string");
      const char c = advance();
      if (c == '"') return out;
      // Without the cast, bytes from 0x80 up would be negative where char is signed, and non-ASCII
      // text would be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (done()) fail("EOF while parsing a string");
      switch (advance()) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned cp = hex4();
          // A low half may come only after a high half, which the next branch consumes as a pair.
          if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone leading surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (done() || advance() != '\\' || done() || advance() != 'u') fail("unexpected end of hex escape");
            const unsigned low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) fail("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, cp);
          break;
        }
        default:
          fail("invalid escape");
      }
    }
  }

  // First checks the JSON grammar byte by byte, then converts the accepted span. A fraction or
  // exponent makes the number floating even when its value is whole, so 5.0 is not an integer to
  // read_i32.
  void parse_number(JsonNode& node) {
    const std::size_t start = at_;
    bool negative = false;
    bool integral = true;
    if (peek() == '-') {
      negative = true;
      advance();
    }
    if (done() || !(peek() >= '0' && peek() <= '9')) {
      if (!done()) advance();
      fail("invalid number");
    }
    // A leading zero must stand alone: 0, -0 and 0.5 pass, 01 fails.
    if (peek() == '0') {
      advance();
      if (!done() && peek() >= '0' && peek() <= '9') {
        advance();
        fail("invalid number");
      }
    } else {
      while (!done() && peek() >= '0' && peek() <= '9') advance();
    }
    if (!done() && peek() == '.') {
      integral = false;
      advance();
      if (done() || !(peek() >= '0' && peek() <= '9')) fail("invalid number");
      while (!done() && peek() >= '0' && peek() <= '9') advance();
    }
    if (!done() && (peek() == 'e' || peek() == 'E')) {
      integral = false;
      advance();
      if (!done() && (peek() == '+' || peek() == '-')) advance();
      if (done() || !(peek() >= '0' && peek() <= '9')) fail("invalid number");
      while (!done() && peek() >= '0' && peek() <= '9') advance();
    }
    const std::string_view digits = text_.substr(start, at_ - start);
    // An integer too large for 64 bits is not an error but falls through to floating:
    // 18446744073709551615 stays unsigned, 18446744073709551616 does not. "-0" becomes a
    // negative_integer holding 0, so that kind does not imply a value below zero.
    if (integral) {
      if (!negative) {
        std::uint64_t value = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error == std::errc() && end == digits.data() + digits.size()) {
          node.kind = JsonNode::Kind::unsigned_integer;
          node.unsigned_value = value;
          return;
        }
      } else {
        std::int64_t value = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error == std::errc() && end == digits.data() + digits.size()) {
          node.kind = JsonNode::Kind::negative_integer;
          node.signed_value = value;
          return;
        }
      }
    }
    node.kind = JsonNode::Kind::floating;
    // strtod needs a terminated string, which a view into the text is not, hence the copy. A
    // number such as 1e400 becomes infinite and is refused on the next line.
    node.floating_value = std::strtod(std::string(digits).c_str(), nullptr);
    if (!std::isfinite(node.floating_value)) fail("number out of range");
  }
};

std::string format_float(double value) {
  char buffer[64];
  // Whole values below 1e16 keep a ".0", so 3 prints as 3.0 and differs from an integer; 1e16
  // itself takes the other branch and prints as 1e+16.
  if (value == std::floor(value) && std::fabs(value) < 1e16) {
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    // The shortest text that reads back as the same value.
    for (int precision = 1; precision <= 17; ++precision) {
      // Tries one more digit each time: 1.5 fails at precision 1 and returns at 2. Seventeen
      // digits are enough for any finite double.
      char shorter[64];
      std::snprintf(shorter, sizeof shorter, "%.*g", precision, value);
      if (std::strtod(shorter, nullptr) == value) return shorter;
    }
  }
  return buffer;
}

// The parser does not check that strings are UTF-8, and dump() would throw on bad bytes while an
// error message is being built; the handler replaces them instead.
std::string quoted(const std::string& text) { return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

}  // namespace

JsonNode parse_json_strictly(std::string_view text) { return Parser(text).parse_document(); }

nlohmann::json to_json(const JsonNode& node) {
  switch (node.kind) {
    case JsonNode::Kind::null: return nullptr;
    case JsonNode::Kind::boolean: return node.boolean;
    case JsonNode::Kind::unsigned_integer: return node.unsigned_value;
    case JsonNode::Kind::negative_integer: return node.signed_value;
    case JsonNode::Kind::floating: return node.floating_value;
    case JsonNode::Kind::string: return node.text;
    case JsonNode::Kind::array: {
      nlohmann::json array = nlohmann::json::array();
      for (const auto& item : node.items) array.push_back(to_json(item));
      return array;
    }
    case JsonNode::Kind::object: {
      nlohmann::json object = nlohmann::json::object();
      // Assignment lets the last of several equal keys win: {"a":1,"a":2} becomes {"a":2}.
      for (const auto& member : node.members) object[member.key] = to_json(member.value);
      return object;
    }
  }
  return nullptr;
}

std::string describe(const JsonNode& node) {
  switch (node.kind) {
    case JsonNode::Kind::null: return "null";
    case JsonNode::Kind::boolean: return node.boolean ? "boolean `true`" : "boolean `false`";
    case JsonNode::Kind::unsigned_integer: return "integer `" + std::to_string(node.unsigned_value) + "`";
    case JsonNode::Kind::negative_integer: return "integer `" + std::to_string(node.signed_value) + "`";
    case JsonNode::Kind::floating: return "floating point `" + format_float(node.floating_value) + "`";
    case JsonNode::Kind::string: return "string " + quoted(node.text);
    case JsonNode::Kind::array: return "sequence";
    case JsonNode::Kind::object: return "map";
  }
  return "value";
}

JsonReadError error_at(const std::string& what, const TextPosition& where) {
  return JsonReadError(what + " at line " + std::to_string(where.line) + " column " + std::to_string(where.column));
}

JsonReadError invalid_type(const JsonNode& node, std::string_view expected) {
  return error_at("invalid type: " + describe(node) + ", expected " + std::string(expected), node.end);
}

namespace {

// Checks the range in 64 bits before narrowing, so the cast cannot change the value: 2147483648
// read as i32 is an "invalid value" error. Each kind needs one bound only, since unsigned values
// cannot be too low and negative ones cannot be too high. A floating node is an "invalid type",
// however whole its value.
template <typename Int>
Int read_integer(const JsonNode& node, const char* expected) {
  if (node.kind == JsonNode::Kind::unsigned_integer) {
    if (node.unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))
      throw error_at("invalid value: " + describe(node) + ", expected " + expected, node.end);
    return static_cast<Int>(node.unsigned_value);
  }
  if (node.kind == JsonNode::Kind::negative_integer) {
    if (node.signed_value < static_cast<std::int64_t>(std::numeric_limits<Int>::min()))
      throw error_at("invalid value: " + describe(node) + ", expected " + expected, node.end);
    return static_cast<Int>(node.signed_value);
  }
  throw invalid_type(node, expected);
}

}  // namespace

std::int32_t read_i32(const JsonNode& node) { return read_integer<std::int32_t>(node, "i32"); }
std::int64_t read_i64(const JsonNode& node) { return read_integer<std::int64_t>(node, "i64"); }

std::string read_string(const JsonNode& node) {
  if (node.kind != JsonNode::Kind::string) throw invalid_type(node, "a string");
  return node.text;
}

std::optional<std::int32_t> read_optional_i32(const JsonNode& node) {
  if (node.kind == JsonNode::Kind::null) return std::nullopt;
  return read_i32(node);
}

std::optional<std::string> read_optional_string(const JsonNode& node) {
  if (node.kind == JsonNode::Kind::null) return std::nullopt;
  return read_string(node);
}

// Any integer other than 0 counts as true, so 2 and -1 both do. An unsigned value beyond the
// signed 64-bit range is refused, as are floating values, strings and null.
bool read_bool_from_int(const JsonNode& node) {
  switch (node.kind) {
    case JsonNode::Kind::boolean: return node.boolean;
    case JsonNode::Kind::unsigned_integer:
      if (node.unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw error_at("expected integer 0 or 1", node.end);
      return node.unsigned_value != 0;
    case JsonNode::Kind::negative_integer: return node.signed_value != 0;
    case JsonNode::Kind::floating: throw error_at("expected integer 0 or 1", node.end);
    default: throw error_at("expected boolean or integer", node.end);
  }
}

// Accepts a record in two shapes. In an object, fields are found by name in any order, unknown
// members are ignored and absent optional fields keep their defaults. In an array, fields go by
// position, and even the optional ones need an element: two elements for a three-field record
// fail. Readers run as values are met, so a throw can leave the target partly filled.
void read_record(const JsonNode& node, std::string_view record_name, std::span<const FieldReader> fields) {
  const std::string expected_struct = "struct " + std::string(record_name);
  if (node.kind == JsonNode::Kind::array) {
    // The length is tested element by element, so a bad value early in a short array is reported
    // before the missing ones.
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i >= node.items.size())
        throw error_at("invalid length " + std::to_string(node.items.size()) + ", expected " + expected_struct +
                           " with " + std::to_string(fields.size()) + " elements",
                       node.end);
      fields[i].read(node.items[i]);
    }
    if (node.items.size() > fields.size())
      throw error_at("invalid length " + std::to_string(node.items.size()) + ", expected fewer elements in array",
                     node.end);
    return;
  }
  if (node.kind != JsonNode::Kind::object) throw invalid_type(node, expected_struct);
  std::vector<bool> seen(fields.size(), false);
  for (const auto& member : node.members) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].name != member.key) continue;
      // Thrown before the reader runs again, so a second value does not overwrite the first.
      if (seen[i]) throw error_at("duplicate field `" + member.key + "`", member.key_end);
      seen[i] = true;
      fields[i].read(member.value);
    }
  }
  // Goes through the table, not the text: with several fields missing, the first one in table
  // order is named, at the position just after the closing brace.
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].required && !seen[i]) throw error_at("missing field `" + std::string(fields[i].name) + "`", node.end);
}

}  // namespace qk::services::account
