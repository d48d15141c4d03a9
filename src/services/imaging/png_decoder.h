#pragma once
#include "services/imaging/decoded_picture.h"

#include <cstdint>
#include <span>

namespace qk::services {

// Decodes a PNG file's bytes to 8-bit grey (grey pictures, with or without alpha) or RGB (all
// others). Alpha is dropped, not blended; 16-bit samples are scaled to 8 bits.
// Throws DecodeError.
PixelImage decode_png(std::span<const std::uint8_t> bytes);

}  // namespace qk::services
