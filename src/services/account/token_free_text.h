#pragma once
#include <string>

namespace qk::services::account {

// The sign-in reply text as the diagnostic line shows it: every "token" member's value replaced
// (and the first element of the array form). JSON nested deeper than utils::kMaxJsonNesting is
// shown as it was sent with the same replacements, found in one pass without recursion; a text
// that is not JSON and mentions a token is not shown.
std::string reply_text_without_token(const std::string& body);

}  // namespace qk::services::account
