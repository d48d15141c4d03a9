#pragma once
#include "services/editing/editing_context.h"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace qk::services {

// Saves one keyword result into an image and its catalogue row. The method code alone chooses
// what is written (see comment_record.h): the title, description and keywords go into the
// image together with the program's record, then the row of `file_path` gets the same texts,
// the record and the flags of a finished image.
//
// The image's write lock is held from the file write to the end of the row update, so two saves
// (or a save and a language switch) of one image never interleave; the catalogue lock is taken
// only around the row update, after the file was written.
//
// Answers {"writefile": "success"} when the image was written and the row update ran (a path
// that no row holds is no failure), or {"writefile": "error: " + failure text} when the image
// was not written (the row is then left as it was). Throws DatabaseError with the database's
// text when the row update fails after the image was written.
asio::awaitable<nlohmann::json> save_single_image_body(EditingContext editing, std::int32_t method,
                                                       std::string file_path, nlohmann::json result);

// The one debug line of a Getty save (method 1 and 4 both read "method 1").
std::string getty_save_debug_line(const std::string& title, const std::string& description,
                                  const std::vector<std::string>& keywords);

}  // namespace qk::services
