#include "services/keywords/keyword_http.h"

#include "runtime/runtime.h"
#include "services/account/http_client.h"

#include <asio/thread_pool.hpp>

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

// Two batches of a hundred files each can wait for the service at the same time; more requests
// queue here. Never destroyed: a request may still run while the process exits.
constexpr std::size_t kNetworkThreads = 200;

asio::thread_pool& network_threads() {
  static auto* const pool = new asio::thread_pool(kNetworkThreads);
  return *pool;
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
  } catch (const account::HttpError& e) {
    outcome.error = e.what();
    if (e.status()) outcome.status = *e.status();
  } catch (const std::exception& e) {
    outcome.error = e.what();
  }
  return outcome;
}

}  // namespace

asio::awaitable<KeywordHttpOutcome> post_keyword_request(KeywordHttpRequest request) {
  auto send = [&request] { return send_once(request); };
  co_return co_await runtime::run_in_place_on(network_threads().get_executor(), send);
}

}  // namespace qk::services
