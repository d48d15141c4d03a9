#include "utils/base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>

namespace qk::utils {

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string text;
  // EVP_EncodeBlock takes an int length: encode in whole groups of three bytes per call.
  constexpr std::size_t kChunk = 3 * 1024 * 1024;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
    const std::size_t n = std::min(kChunk, bytes.size() - at);
    const std::size_t before = text.size();
    text.resize(before + (n + 2) / 3 * 4 + 1);  // room for the terminating NUL the call writes
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data() + before),
                                        bytes.data() + at, static_cast<int>(n));
    if (written < 0) throw std::runtime_error("base64 encoding failed");
    text.resize(before + static_cast<std::size_t>(written));
  }
  return text;
}

}  // namespace qk::utils
