#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace qk::platform {

// Writes `bytes` as the whole new content of `path`: a temporary file in the same folder is
// written, synced and renamed into place, then the folder is synced. A missing folder is
// created with mode 0700 (its parents too); the file gets `mode`. A link at `path` is replaced
// by the file, never followed. After a failure the old file is untouched and the temporary
// file gone. Throws std::runtime_error with the system's text.
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

}  // namespace qk::platform
