/*
 * Decodes reply bodies of the account service into plain structs. Each decoder parses the whole
 * body into a node tree, builds a table pairing field names with lambdas that fill a local struct,
 * and lets read_record drive that table. Malformed JSON and fields of the wrong type leave as
 * exceptions, so a caller gets either a complete struct or none.
 */
#include "services/account/replies.h"

#include "services/account/strict_json.h"

#include <limits>

namespace qk::services::account {
namespace {

BalanceData read_balance_data(const JsonNode& node) {
  BalanceData data;
  // The lambdas capture the local by reference, so the table is good only until this function
  // returns. The order of the entries matters too: a record sent as a JSON array is matched to
  // them by position.
  const FieldReader fields[] = {
      {"balance", true, [&](const JsonNode& v) { data.balance = read_i64(v); }},
      {"getuncountedfee", true, [&](const JsonNode& v) { data.getuncountedfee = read_i64(v); }},
      {"isoverdue", true, [&](const JsonNode& v) { data.isoverdue = read_bool_from_int(v); }},
      {"single_client_maximum_concurrent_quantity", true,
       [&](const JsonNode& v) { data.single_client_maximum_concurrent_quantity = read_i32(v); }},
      {"serverlessurl", false, [&](const JsonNode& v) { data.serverlessurl = read_optional_string(v); }},
      {"serverlessurl_for_version", false,
       [&](const JsonNode& v) { data.serverlessurl_for_version = read_optional_string(v); }},
  };
  read_record(node, "BalanceData", fields);
  return data;
}

UserData read_user_data(const JsonNode& node) {
  UserData user;
  // Unlike email, userid goes through to_json and so takes a number, a string or null alike; a
  // missing userid still fails.
  const FieldReader fields[] = {
      {"userid", true, [&](const JsonNode& v) { user.userid = to_json(v); }},
      {"email", true, [&](const JsonNode& v) { user.email = read_string(v); }},
      {"selectpagesize", false, [&](const JsonNode& v) { user.selectpagesize = read_optional_i32(v); }},
      {"enorcn", false, [&](const JsonNode& v) { user.enorcn = read_optional_i32(v); }},
      {"gettyornormal", false, [&](const JsonNode& v) { user.gettyornormal = read_optional_i32(v); }},
      {"keywordsorprompt", false, [&](const JsonNode& v) { user.keywordsorprompt = read_optional_i32(v); }},
      {"workingDirectory", false, [&](const JsonNode& v) { user.workingDirectory = read_optional_string(v); }},
  };
  read_record(node, "UserData", fields);
  return user;
}

}  // namespace

ApiResponse decode_api_response(const std::string& body) {
  const JsonNode node = parse_json_strictly(body);
  ApiResponse reply;
  const FieldReader fields[] = {
      {"status", true, [&](const JsonNode& v) { reply.status = read_i32(v); }},
      {"message", true, [&](const JsonNode& v) { reply.message = read_string(v); }},
      {"data", false,
       [&](const JsonNode& v) {
         // to_json would turn null into an engaged optional holding a JSON null, so null is caught
         // first.
         if (v.kind == JsonNode::Kind::null) reply.data.reset();
         else reply.data = to_json(v);
       }},
  };
  read_record(node, "ApiResponse", fields);
  return reply;
}

BalanceResponse decode_balance_response(const std::string& body) {
  const JsonNode node = parse_json_strictly(body);
  BalanceResponse reply;
  const FieldReader fields[] = {
      {"status", true, [&](const JsonNode& v) { reply.status = read_i32(v); }},
      {"message", true, [&](const JsonNode& v) { reply.message = read_string(v); }},
      {"data", false,
       [&](const JsonNode& v) {
         // read_balance_data refuses null as not being a record, so this test is what lets a reply
         // without a payload decode.
         if (v.kind == JsonNode::Kind::null) reply.data.reset();
         else reply.data = read_balance_data(v);
       }},
  };
  read_record(node, "ApiResponse", fields);
  return reply;
}

LoginResponse decode_login_response(const std::string& body) {
  const JsonNode node = parse_json_strictly(body);
  LoginResponse reply;
  const FieldReader fields[] = {
      {"token", true, [&](const JsonNode& v) { reply.token = read_string(v); }},
      {"user", true, [&](const JsonNode& v) { reply.user = read_user_data(v); }},
  };
  read_record(node, "LoginResponse", fields);
  return reply;
}

HttpError decode_error(const std::string& cause) {
  return HttpError(HttpError::Kind::transfer, "error decoding response body: " + cause);
}

std::string user_id_text(const nlohmann::json& userid) {
  if (userid.is_string()) return userid.get<std::string>();
  // The library counts unsigned numbers as integers too, hence the second test; they are handled
  // below, where the range is checked.
  if (userid.is_number_integer() && !userid.is_number_unsigned()) return std::to_string(userid.get<std::int64_t>());
  if (userid.is_number_unsigned()) {
    const auto value = userid.get<std::uint64_t>();
    // 9223372036854775807 still comes out as its digits; 9223372036854775808 falls through to the
    // empty text.
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::to_string(value);
  }
  return "";
}

}  // namespace qk::services::account
