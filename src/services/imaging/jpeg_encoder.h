#pragma once
#include "services/imaging/pixel_image.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace qk::services {

// An encoder's failure; what() is the encoder's own text.
class EncodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Encodes a grey or RGB picture as a baseline JFIF JPEG in memory: standard quantisation tables
// scaled to `quality`, standard Huffman tables, every component sampled 1x1, pixel aspect 1:1.
// Throws EncodeError.
std::vector<std::uint8_t> encode_jpeg(const PixelImage& image, int quality);

}  // namespace qk::services
