#pragma once
#include <nlohmann/json.hpp>

#include <string_view>

namespace qk::services {

// Whether a text is exactly one of an agency's category names (byte for byte).
bool is_hellorf_category(std::string_view name);
bool is_adobe_category(std::string_view name);
bool is_shutterstock_category(std::string_view name);

// The category each agency gets when the service's value is not on its list.
nlohmann::json default_hellorf_category();  // ["背景", "其它"]
inline constexpr const char* kDefaultAdobeCategory = "Graphic Resources";
inline constexpr const char* kDefaultShutterstockCategory = "Backgrounds/Textures";

}  // namespace qk::services
