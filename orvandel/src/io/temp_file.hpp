// Replacing an image with new content through a temporary file in its folder.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "io/new_content.hpp"
#include "text.hpp"

namespace orvandel {

// The steps of a replacement, for tests that make one of them fail.
enum class ReplaceStep { Create, Write, Sync, SetMode, Close, Rename };

// Makes the given step of every later replacement on this thread fail with
// EIO, until cleared with std::nullopt.
void inject_replace_failure(std::optional<ReplaceStep> step);

// Calls `observer` with each step of every later replacement on this thread,
// before the step runs, until cleared with nullptr. For tests that end the
// process in the middle of a replacement.
void observe_replace_steps(void (*observer)(ReplaceStep));

// The name a temporary file for `path` gets: the path with its extension
// replaced by "<random>.tmp_b" (IMG_01.jpg -> IMG_01.k3J9xQ2a.tmp_b). When the
// file name would exceed `name_max` bytes, the stem is cut at a UTF-8
// character boundary so that it fits.
std::string temporary_name_for(const std::string& path, const std::string& random_part,
                               std::size_t name_max = 255);

// Writes `content` to a new temporary file beside `path` (created exclusively,
// never through a link), gives it the image's permission bits, syncs it and
// renames it over `path`; a link at `path` stays, and the file it points at is
// replaced. On failure the temporary file is removed, the image is untouched
// and Io is thrown. When the process ends through std::quick_exit while a
// replacement runs, its temporary file is removed too.
void replace_file(const std::string& path, ByteView content);

// The same with `content`, whose ranges of the old file are copied from
// `old_fd` as the temporary file is written. An old file shorter than those
// ranges fails the replacement with Io "failed to fill whole buffer".
void replace_file(const std::string& path, const NewContent& content, int old_fd);

}  // namespace orvandel
