#pragma once
#include "services/files/file_service.h"

#include <asio/awaitable.hpp>

#include <optional>
#include <string>

namespace qk::commands {

// The write check of an image, run on the thread for file work while the FileService lock is
// held; the failure text, or nothing when the image can be written.
asio::awaitable<std::optional<std::string>> write_check_under_lock(std::string path);

// The keyword thumbnail of an image, made on the thread for file work while the FileService lock
// is held.
asio::awaitable<services::ThumbnailResult> thumbnail_under_lock(std::string path);

}  // namespace qk::commands
