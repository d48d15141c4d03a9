// Replacing an image with new content through a temporary file in its folder.
#pragma once

#include <optional>
#include <string>

#include "text.hpp"

namespace orvandel {

// The steps of a replacement, for tests that make one of them fail.
enum class ReplaceStep { Create, Write, Sync, SetMode, Close, Rename };

// Makes the given step of every later replacement on this thread fail with
// EIO, until cleared with std::nullopt.
void inject_replace_failure(std::optional<ReplaceStep> step);

// The name a temporary file for `path` gets: the path with its extension
// replaced by "<random>.tmp_b" (IMG_01.jpg -> IMG_01.k3J9xQ2a.tmp_b).
std::string temporary_name_for(const std::string& path, const std::string& random_part);

// Writes `content` to a new temporary file beside `path` (created exclusively,
// never through a link), gives it the image's permission bits, syncs it and
// renames it over `path`; a link at `path` stays, and the file it points at is
// replaced. On failure the temporary file is removed, the image is untouched
// and Io is thrown.
void replace_file(const std::string& path, ByteView content);

}  // namespace orvandel
