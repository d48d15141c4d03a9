#pragma once
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qk::http {

// The JSON type a request record's field takes.
enum class FieldKind { Text, Int32 };

struct FieldSpec {
  std::string_view name;
  FieldKind kind;
};

// Why a request body was refused before any route ran: the HTTP status and a short reason.
struct BodyRefusal {
  int status;
  std::string reason;
};

// Reads a request body as a record of `fields`, all required: a JSON object (keys matched by
// name, other keys ignored, a field given twice refused) or a JSON array of exactly the field
// values in order. Answers the values in field order, or the refusal: 415 when the content type
// is not JSON, 400 when the body is not JSON (or nests deeper than utils::kMaxJsonNesting), 422
// when the JSON does not make the record.
std::variant<std::vector<nlohmann::json>, BodyRefusal> read_json_record(std::string_view content_type,
                                                                         const std::string& body,
                                                                         const std::vector<FieldSpec>& fields);

// Whether a Content-Type header value names JSON: application/json or application/<x>+json,
// parameters allowed.
bool is_json_content_type(std::string_view content_type);

}  // namespace qk::http
