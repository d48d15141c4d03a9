#pragma once
#include "runtime/runtime.h"
#include "utils/diagnostic_line.h"

#include <orvandel/orvandel.hpp>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qk::utils {

// The only way the program reaches the metadata library. Both operations run the library on
// the runtime's pool for blocking work and await it; the bridge keeps no state and takes no lock.

// A failed bridge call; what() is the text the callers pass on.
class MetadataBridgeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The owned arguments of one write, moved into the write job.
struct MetadataWriteRequest {
  std::string path;
  std::string title;
  std::string description;
  std::vector<std::string> keywords;
  std::string usercomment;
};

// Reads one image's metadata as one flat object of named fields ("Title", "Description",
// "Keywords", "UserComment", "ImageWidth", ...); an empty object when the metadata cannot be
// read. Throws MetadataBridgeError only when the job did not complete.
asio::awaitable<nlohmann::json> read_metadata_from_file(runtime::Runtime& runtime, std::string path);

// The read job, for a caller that already runs on the pool for blocking work: the same flat
// field object, with the read's diagnostic lines added to `lines` instead of written.
nlohmann::json read_metadata_blocking(const std::string& path, DiagnosticLines& lines);

// Merges a title, description, keyword list and comment into the image; empty values leave the
// image's own values in place. Throws MetadataBridgeError with the failure text.
asio::awaitable<void> write_metadata_to_file(runtime::Runtime& runtime, std::string path, std::string title,
                                             std::string description, std::vector<std::string> keywords,
                                             std::string usercomment);

// The write job: builds the record of the request and writes it. Throws orvandel::MetadataError.
void write_metadata_blocking(const MetadataWriteRequest& request);

// The record that a write hands to the library.
orvandel::ImageMetadata metadata_write_record(const MetadataWriteRequest& request);

// What one image's metadata may bring into the program. Photos stay far below these; a file
// made to inflate into megabytes of text is cut to them.
inline constexpr std::size_t kMaxMetadataTextBytes = 64 * 1024;  // one title, description, comment
inline constexpr std::size_t kMaxMetadataKeywords = 10000;
inline constexpr std::size_t kMaxMetadataBytes = 256 * 1024;  // the texts and keywords together

// The flat field object of one image's metadata read from `path`, within the bounds above.
// `cut` is set when something had to be cut or left out to stay within them.
nlohmann::json tag_map_from_metadata(const orvandel::ImageMetadata& metadata, std::string_view path,
                                     bool* cut = nullptr);

}  // namespace qk::utils
