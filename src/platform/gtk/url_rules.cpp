/*
 * Decides what an address may be used for: navigation inside the page, a stored file, a local
 * image preview or the system's default handler. The two address forms served locally are matched
 * by prefix without regard to case, cut at the query or fragment and only then percent-decoded.
 * Malformed input yields an empty result or false rather than an exception.
 */
#include "platform/gtk/url_rules.h"

#include "platform/gtk/text_rules.h"

namespace qk::platform::gtk {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must lie inside the text. "%41" passes and gives 4 * 16 + 1 = 65, 'A'; in "%4"
    // the index 0 + 2 reaches the size 2 and the whole text is refused.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

// The part of `url` after the page origin, up to a query or fragment; nothing when `url` does
// not start with the origin followed by "/".
std::optional<std::string_view> page_path(std::string_view url) {
  // Demanding "/" right after the origin keeps out a longer host name that merely begins with
  // "localhost".
  if (url.size() <= kPageOrigin.size() || ascii_lower(url.substr(0, kPageOrigin.size())) != kPageOrigin ||
      url[kPageOrigin.size()] != '/')
    return std::nullopt;
  std::string_view path = url.substr(kPageOrigin.size());
  // Cutting before decoding lets an encoded "%3F" stay in the path as a literal question mark.
  // Without a delimiter the search gives npos and the whole path is kept.
  return path.substr(0, path.find_first_of("?#"));
}

}  // namespace

std::string url_scheme(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(url[0])) return {};
  for (char c : url.substr(0, colon))
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return {};
  return ascii_lower(url.substr(0, colon));
}

bool opens_with_default_handler(std::string_view url) {
  // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and count as
  // control characters.
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
  const std::string scheme = url_scheme(url);
  // Something must follow the colon: "tel:" has 4 characters, 3 + 1, and is refused.
  if (url.size() <= scheme.size() + 1) return false;
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

bool is_page_address(std::string_view url) { return page_path(url).has_value(); }

std::optional<std::string> stored_file_key(std::string_view url) {
  auto path = page_path(url);
  if (!path) return std::nullopt;
  auto decoded = percent_decode(*path);
  if (!decoded) return std::nullopt;
  if (*decoded == "/") return std::string("/index.html");
  return decoded;
}

std::optional<std::string> preview_file_path(std::string_view url) {
  if (url.size() <= kPreviewPrefix.size() || ascii_lower(url.substr(0, kPreviewPrefix.size())) != kPreviewPrefix)
    return std::nullopt;
  std::string_view rest = url.substr(kPreviewPrefix.size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  auto path = percent_decode(rest);
  // The prefix already ends in "/", so the file's own leading slash must come after it:
  // "%2Fhome%2Fa.png" decodes to "/home/a.png", while "home/a.png" is refused. A NUL would end the
  // path early in C file calls.
  if (!path || path->empty() || path->front() != '/' || path->find('\0') != std::string::npos) return std::nullopt;
  return path;
}

bool has_preview_image_extension(std::string_view path) {
  const std::string ext = lower_extension(path);
  return ext == "jpg" || ext == "jpeg" || ext == "png";
}

}  // namespace qk::platform::gtk
