#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace qk::platform::gtk {

// Where the stored page lives. Every navigation of the web view must stay below it.
inline constexpr std::string_view kPageOrigin = "app://localhost";
inline constexpr std::string_view kPageAddress = "app://localhost/index.html";
// Image previews of local files are served below this prefix, the path percent-encoded.
inline constexpr std::string_view kPreviewPrefix = "asset://localhost/";

// The scheme of `url` in ASCII lower case; empty when `url` has no valid scheme.
std::string url_scheme(std::string_view url);

// True for the addresses that the system's default handler may open: http, https, mailto, tel.
bool opens_with_default_handler(std::string_view url);

// True when the web view may navigate to `url`: only addresses of the stored page.
bool is_page_address(std::string_view url);

// The key of the stored file that a page address asks for ("/" asks for "/index.html"); nothing
// when `url` is not a page address. Query and fragment are not part of the key.
std::optional<std::string> stored_file_key(std::string_view url);

// The local file that a preview address names: an absolute path without NUL bytes, taken from
// the percent-encoded rest of the address; nothing when the address is malformed.
std::optional<std::string> preview_file_path(std::string_view url);

// True when the file name has an image extension that previews serve (JPEG or PNG).
bool has_preview_image_extension(std::string_view path);

}  // namespace qk::platform::gtk
