/*
 * Builds the account service's JSON replies and registers them as routes on the fake. Handlers
 * capture copies of the account, so later changes to the caller's object do not reach them and
 * they may outlive the registering call.
 */
#include "support/fake_service/account_routes.h"

namespace qk::test {

nlohmann::json envelope(int status, const std::string& message, const nlohmann::json& data) {
  nlohmann::json body = {{"status", status}, {"message", message}};
  // Null data leaves the key out, whereas an empty object is kept as "data":{}.
  if (!data.is_null()) body["data"] = data;
  return body;
}

nlohmann::json balance_data(const FakeAccount& account, const std::string& keyword_service_url) {
  return {{"balance", account.balance},
          {"getuncountedfee", account.getuncountedfee},
          {"isoverdue", 0},
          {"single_client_maximum_concurrent_quantity", account.single_client_maximum_concurrent_quantity},
          {"serverlessurl", keyword_service_url},
          {"serverlessurl_for_version", nullptr}};
}

void add_account_routes(FakeWebService& service, const FakeAccount& account) {
  using namespace account_paths;
  // Read once and captured by value: the balance reply names this address, which leads keyword
  // requests back to the same fake.
  const std::string self = service.base_url();
  service.route("POST", kLogin, [account](const RecordedRequest& request) {
    // Exceptions are turned off, so a malformed body gives a discarded value that is not an object
    // and falls through to the account's own e-mail. A body such as {"email":5} ends there too,
    // because the value is not a string.
    nlohmann::json sent = nlohmann::json::parse(request.body, nullptr, false);
    const std::string email = sent.is_object() && sent.value("email", nlohmann::json()).is_string()
                                  ? sent["email"].get<std::string>()
                                  : account.email;
    // Sign-in answers token and user at the top level, without the status and message envelope of
    // the other routes.
    return ScriptedReply::json({{"token", account.token},
                                {"user",
                                 {{"userid", account.userid},
                                  {"email", email},
                                  {"selectpagesize", 20},
                                  {"enorcn", 1},
                                  {"gettyornormal", 0},
                                  {"keywordsorprompt", 1},
                                  {"workingDirectory", "/home/photographer/Pictures"}}}});
  });
  service.route("GET", kAuthenticate, [account](const RecordedRequest& request) {
    // A missing header is an empty optional, which equals no string, so it takes the 401 branch as
    // a wrong token does.
    if (request.header("Authorization") == "Bearer " + account.token)
      return ScriptedReply::json(envelope(200, "ok", nlohmann::json::object()));
    return ScriptedReply::json(envelope(401, "invalid token"));
  });
  service.route("POST", kBalance, [account, self](const RecordedRequest&) {
    return ScriptedReply::json(envelope(200, "ok", balance_data(account, self)));
  });
  service.route("POST", kLatestVersion, [account](const RecordedRequest&) {
    return ScriptedReply::json(envelope(200, "ok", {{"latestclientversion", account.latest_client_version}}));
  });
  for (const char* path : {kDeductNormal, kDeductGetty, kDeductPrompt, kDeductNormalEnhanced, kDeductGettyEnhanced})
    service.route("POST", path, [](const RecordedRequest&) { return ScriptedReply::json(envelope(200, "ok")); });
}

}  // namespace qk::test
