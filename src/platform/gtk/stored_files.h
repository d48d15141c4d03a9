#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qk::platform::gtk {

// One file of the page, embedded in the executable as a raw Brotli stream.
struct StoredFile {
  std::string_view key;  // path from the page's root, beginning with "/"
  std::span<const std::uint8_t> compressed;
};

// Every stored file; the table is generated at build time from frontend/.
std::span<const StoredFile> stored_files();

// Exact, case-sensitive lookup by key; null when no file has that key.
const StoredFile* find_stored_file(std::string_view key);

// Decodes a raw Brotli stream; nothing when the stream is damaged or truncated.
std::optional<std::string> decompress_brotli(std::span<const std::uint8_t> compressed);

}  // namespace qk::platform::gtk
