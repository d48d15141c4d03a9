#pragma once
#include "services/keywords/keyword_request.h"

#include <asio/awaitable.hpp>

#include <string>

namespace qk::services {

// How one POST to the keyword service ended.
struct KeywordHttpOutcome {
  bool replied = false;  // false: the client could not be built, the request not sent, time-out,
                         // or the body could not be read (too long)
  std::string error;     // the HTTP client's text when not replied
  long status = 0;       // set when replied, and when only the body could not be read
  std::string body;      // set when replied
};

// Sends one keyword request with an HTTP client built for it alone: HTTPS only, peer and host
// verified, 30 seconds for the whole exchange, no User-Agent, headers
// "Content-Type: application/json" and "Authorization: Bearer <token>". A token holding a
// control character is never sent.
//
// The exchange runs on threads of its own, not on the pool for blocking work: a hundred files
// of a batch wait for the service at once, and their waits must neither be capped by that
// pool's size nor keep it from thumbnails and image writes.
asio::awaitable<KeywordHttpOutcome> post_keyword_request(KeywordHttpRequest request);

}  // namespace qk::services
