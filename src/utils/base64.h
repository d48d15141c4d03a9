#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace qk::utils {

// Standard base64 (alphabet A-Z a-z 0-9 + /, "=" padding, no line breaks).
std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace qk::utils
