#pragma once
#include "services/keywords/keyword_request.h"

#include <optional>
#include <string>

namespace qk::services {

// How one POST to the keyword service ended.
struct KeywordHttpOutcome {
  enum class Stage {
    replied,      // a reply arrived and its whole body was read
    send_failed,  // no reply: the client could not be built, the request not sent, or time-out
    body_failed,  // a reply arrived but its body could not be read
  };
  Stage stage = Stage::send_failed;
  std::string error;        // the HTTP client's text when not replied
  long status = 0;          // set once a reply arrived
  std::string body;         // set when replied
};

// Where the client looks for the authorities it trusts besides the system's roots (tests and
// trials point it at their own authority); none: the system's roots only.
struct KeywordTlsSettings {
  std::optional<std::string> ca_file;
};

// Sends one keyword request with a client built for it alone: HTTPS only, peer and host
// verified, 30 seconds for the whole exchange, headers "Content-Type: application/json" and
// "Authorization: Bearer <token>". A token holding a control character is never sent.
// Blocks until the exchange has ended; run it on the pool for blocking work.
KeywordHttpOutcome post_keyword_request(const KeywordHttpRequest& request, const KeywordTlsSettings& tls);

// The status as the diagnostic lines show it: its number and standard reason phrase ("200 OK").
std::string status_text(long status);

}  // namespace qk::services
