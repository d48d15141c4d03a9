#pragma once
#include "runtime/runtime.h"

#include <asio/awaitable.hpp>

#include <optional>
#include <string>
#include <vector>

namespace qk::services {

// The texts one editing write puts into an image.
struct ImageWrite {
  std::string path;
  std::string title;
  std::string description;
  std::vector<std::string> keywords;
  std::string comment;
};

// Writes through the metadata bridge on the pool for blocking work. Answers the bridge's
// failure text ("File not found: ...", "Failed to write metadata: ...", "Task join error: ..."),
// or nothing when the image was written. The caller holds the image's write lock.
asio::awaitable<std::optional<std::string>> write_image(runtime::Runtime& runtime, ImageWrite write);

// The keyword list as one text, joined with `separator`.
std::string join_keywords(const std::vector<std::string>& keywords, const char* separator);

}  // namespace qk::services
