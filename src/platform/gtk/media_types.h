#pragma once
#include <span>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qk::platform::gtk {

// Media type of a stored page file, chosen by the extension of its key.
std::string_view media_type_for_path(std::string_view path);

// Media type of an image file judged by its first bytes: JPEG or PNG, nothing otherwise.
std::optional<std::string_view> sniff_image_media_type(std::span<const std::uint8_t> head);

}  // namespace qk::platform::gtk
