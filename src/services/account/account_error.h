#pragma once
#include <stdexcept>

namespace qk::services::account {

// A failed account operation; what() is the text the page sees.
class AccountError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace qk::services::account
