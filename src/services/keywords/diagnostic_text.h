#pragma once
#include <cstddef>
#include <string_view>

namespace qk::services {

// At most the first `max_bytes` bytes of a UTF-8 text, cut back to the last character boundary
// so that no character is split.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

}  // namespace qk::services
