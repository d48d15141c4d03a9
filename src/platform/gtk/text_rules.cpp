/*
 * Lowers ASCII letters without regard to the locale and cuts the extension from a path.
 */
#include "platform/gtk/text_rules.h"

namespace qk::platform::gtk {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string lower_extension(std::string_view path) {
  const auto slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  // A dot at the start belongs to the name: "/a/.png" has no extension, while "/a/x.tar.GZ" gives
  // "gz".
  if (dot == std::string_view::npos || dot == 0) return {};
  return ascii_lower(name.substr(dot + 1));
}

}  // namespace qk::platform::gtk
