#include "services/keywords/keyword_http.h"

#include "services/account/http_client.h"

namespace qk::services {
namespace {

// The keyword client's own settings: the trusted authorities of the program's clients, but
// no User-Agent and no default header.
account::HttpClientSettings keyword_client_settings() {
  account::HttpClientSettings settings;
  settings.extra_ca_file = account::default_http_settings().extra_ca_file;
  settings.user_agent.clear();
  return settings;
}

KeywordHttpOutcome send_once(const KeywordHttpRequest& request) {
  KeywordHttpOutcome outcome;
  try {
    const account::HttpClient client(keyword_client_settings());
    account::HttpRequest post{"POST",
                              request.url,
                              {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + request.token}},
                              request.body};
    account::HttpReply reply = client.send(post);
    outcome.replied = true;
    outcome.status = reply.status;
    outcome.body = std::move(reply.body);
  } catch (const std::exception& e) {
    outcome.error = e.what();
  }
  return outcome;
}

}  // namespace

asio::awaitable<KeywordHttpOutcome> post_keyword_request(runtime::Runtime& runtime, KeywordHttpRequest request) {
  auto send = [&request] { return send_once(request); };
  co_return co_await runtime.run_blocking(send);
}

}  // namespace qk::services
