/*
 * Takes file names and extensions out of path texts without touching the file system; the results
 * are views into the caller's text, which must outlive them.
 */
#include "utils/path_text.h"

namespace qk::utils {

std::optional<std::string_view> path_file_name(std::string_view path) {
  while (true) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    // Dropping the dot of "a/b/." leaves "a/b/", whose slash goes in the next round; "a/.." does
    // not end in "/." and stays.
    if (path == "." || (path.size() >= 2 && path.substr(path.size() - 2) == "/.")) {
      path.remove_suffix(1);
      continue;
    }
    break;
  }
  if (path.empty()) return std::nullopt;
  const auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "..") return std::nullopt;
  return name;
}

std::optional<std::string_view> file_name_extension(std::string_view name) {
  if (name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  // ".profile" has no extension, while "name." has an empty one.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::optional<std::string_view> path_extension(std::string_view path) {
  const auto name = path_file_name(path);
  if (!name) return std::nullopt;
  return file_name_extension(*name);
}

}  // namespace qk::utils
