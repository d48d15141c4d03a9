#pragma once
#include <string>

namespace qk::platform {

// Opens an address with the system's default handler.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual bool open(const std::string& url) = 0;
};

}  // namespace qk::platform
