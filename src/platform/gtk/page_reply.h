#pragma once
#include <string>

namespace qk::platform::gtk {

// Settles one message of the page. Exactly one of the two is called, once, from any thread; the
// answer is carried to the page on the main thread.
class PageReply {
 public:
  virtual ~PageReply() = default;
  virtual void resolve_json(std::string value_json) = 0;
  virtual void reject(std::string text) = 0;
};

}  // namespace qk::platform::gtk
