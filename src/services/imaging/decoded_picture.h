#pragma once
#include "services/imaging/pixel_image.h"

#include <cstdint>
#include <functional>
#include <stdexcept>

namespace qk::services {

// A decoder's failure; what() is the decoder's own text.
class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The most memory the full-size decoded pixels of one picture may need.
inline constexpr std::uint64_t kMaxDecodedBytes = 512ull * 1024 * 1024;

// Throws DecodeError when a picture of `full` size with `bytes_per_pixel` would exceed the limit.
void check_decoded_bytes(PixelSize full, std::uint32_t bytes_per_pixel);

// Given a picture's full size, the smallest size the decoder may shrink it to while decoding.
using LeastSize = std::function<PixelSize(PixelSize full)>;

// Given a picture's full size, the size the caller wants it brought to.
using TargetSize = std::function<PixelSize(PixelSize full)>;

struct DecodedPicture {
  PixelSize full;    // the picture's own size
  PixelImage image;  // its pixels, at the size the caller asked for
};

}  // namespace qk::services
