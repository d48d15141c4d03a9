#pragma once
#include "platform/url_opener.h"

#include <mutex>
#include <string>
#include <vector>

namespace qk::platform::gtk {

// Opens http, https, mailto and tel addresses with the desktop's default handler; refuses others.
class DefaultHandlerOpener final : public UrlOpener {
 public:
  bool open(const std::string& url) override;
};

// Stands in for the default handler while the program is driven by a test: records each address
// it is handed instead of opening it.
class RecordingOpener final : public UrlOpener {
 public:
  bool open(const std::string& url) override;
  std::vector<std::string> opened() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
};

}  // namespace qk::platform::gtk
