/*
 * Refuses a picture by the memory its full-size pixels would need.
 */
#include "services/imaging/decoded_picture.h"

#include <string>

namespace qk::services {

void check_decoded_bytes(PixelSize full, std::uint32_t bytes_per_pixel) {
  // The first factor is widened so the product is 64-bit: 20000 x 10000 at 3 bytes is 600,000,000,
  // over the limit of 536,870,912.
  const std::uint64_t needed = std::uint64_t{full.width} * full.height * bytes_per_pixel;
  if (needed > kMaxDecodedBytes)
    throw DecodeError("the decoded picture of " + std::to_string(full.width) + "x" + std::to_string(full.height) +
                      " pixels would need " + std::to_string(needed) + " bytes, more than the limit of " +
                      std::to_string(kMaxDecodedBytes));
}

}  // namespace qk::services
