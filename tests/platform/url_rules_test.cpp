/*
 * Checks the rules that decide what an address may be used for: opening it outside the program,
 * navigating to it, finding a stored file or previewing a picture. Each test runs a table of
 * addresses or paths through one function. The functions that yield a key or path return nothing
 * for an address they refuse.
 */
#include "platform/gtk/url_rules.h"

#include <gtest/gtest.h>

namespace qk::platform::gtk {
namespace {

TEST(UrlRules, DefaultHandlerOpensWebMailAndPhoneAddressesOnly) {
  // The scheme is compared without regard to case, but it is not enough alone: https: with nothing
  // after it is refused, and so is an address holding a space or a line break.
  const std::pair<std::string_view, bool> cases[] = {
      {"https://example.org/help", true},
      {"http://example.org", true},
      {"HTTPS://example.org", true},
      {"mailto:someone@example.org", true},
      {"tel:+861012345678", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"app://localhost/index.html", false},
      {"asset://localhost/%2Ftmp%2Fa.jpg", false},
      {"ftp://example.org", false},
      {"smb://server/share", false},
      {"/usr/bin/xterm", false},
      {"https:", false},
      {"https://exa mple.org", false},
      {"https://example.org/\n", false},
      {"", false},
  };
  for (const auto& [url, opens] : cases) EXPECT_EQ(opens_with_default_handler(url), opens) << url;
}

TEST(UrlRules, OnlyThePageOriginIsNavigable) {
  const std::pair<std::string_view, bool> cases[] = {
      {"app://localhost/index.html", true},
      {"app://localhost/", true},
      {"app://localhost/index.html#top", true},
      {"app://localhost", false},
      {"app://localhost.evil.example/index.html", false},
      {"app://localhostx/index.html", false},
      {"app://other/index.html", false},
      {"file:///home/user/picture.jpg", false},
      {"https://example.org/", false},
      {"about:blank", false},
      {"asset://localhost/%2Fetc%2Fhostname", false},
      {"data:text/html,hi", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(is_page_address(url), allowed) << url;
}

TEST(UrlRules, StoredFileKeys) {
  // Query and fragment are cut off, an empty path stands for /index.html, and percent escapes are
  // decoded, so a%20b.js becomes /a b.js. An escape that is cut short or not hexadecimal refuses
  // the address.
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"app://localhost/index.html", "/index.html"},
      {"app://localhost/", "/index.html"},
      {"app://localhost/js/appUi.js?v=2", "/js/appUi.js"},
      {"app://localhost/css/app.css#x", "/css/app.css"},
      {"app://localhost/a%20b.js", "/a b.js"},
      {"app://localhost/bad%2", std::nullopt},
      {"app://localhost/bad%zz", std::nullopt},
      {"app://elsewhere/index.html", std::nullopt},
  };
  // Comparing optionals covers both outcomes: a refusal equals only a refusal, a key only the same
  // key.
  for (const auto& [url, key] : cases) EXPECT_EQ(stored_file_key(url), key) << url;
}

TEST(UrlRules, PreviewAddressesNameAbsolutePaths) {
  // The first slash after the host only separates; what follows is decoded and must itself begin
  // with a slash. So %2Ftmp%2Fa%20b.png?x=1 loses its query and gives /tmp/a b.png, while
  // relative.jpg is refused. An encoded zero byte is refused because C file calls would stop there
  // and open /tmp/a.jpg, not the name ending in .png.
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"asset://localhost/%2Fhome%2Fuser%2F%E5%9B%BE.jpg", "/home/user/\xE5\x9B\xBE.jpg"},
      {"asset://localhost//tmp/a.png", "/tmp/a.png"},
      {"asset://localhost/%2Ftmp%2Fa%20b.png?x=1", "/tmp/a b.png"},
      {"asset://localhost/relative.jpg", std::nullopt},
      {"asset://localhost/%2Ftmp%2Fa.jpg%00.png", std::nullopt},
      {"asset://localhost/%2Ftmp%2Fa%2", std::nullopt},
      {"asset://localhost/", std::nullopt},
      {"asset://other/%2Ftmp%2Fa.jpg", std::nullopt},
      {"app://localhost/%2Ftmp%2Fa.jpg", std::nullopt},
  };
  for (const auto& [url, path] : cases) EXPECT_EQ(preview_file_path(url), path) << url;
}

TEST(UrlRules, PreviewsServeJpegAndPngNamesOnly) {
  // Only the ending of the last path component counts, in either case. A picture ending on a
  // folder or before another ending does not help, and .jpg alone is a name without an extension.
  const std::pair<std::string_view, bool> cases[] = {
      {"/a/b.jpg", true},  {"/a/b.JPEG", true}, {"/a/b.Png", true},     {"/a/b.gif", false},
      {"/etc/passwd", false}, {"/a/.jpg", false}, {"/a.jpg/b.txt", false}, {"/a/b.jpg.sh", false},
  };
  for (const auto& [path, ok] : cases) EXPECT_EQ(has_preview_image_extension(path), ok) << path;
}

}  // namespace
}  // namespace qk::platform::gtk
