#pragma once
#include "services/imaging/pixel_image.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace qk::test {

// Colour of the pixel at (x, y): up to four channel values in 0..65535.
using PixelColour = std::function<std::array<std::uint16_t, 4>(std::uint32_t x, std::uint32_t y)>;

enum class PngKind { grey8, grey16, grey_alpha8, rgb8, rgba8, rgba16 };

// Writes a PNG of the given kind; channel values are taken from `colour` (8-bit kinds use the
// high byte).
void write_png(const std::string& path, std::uint32_t width, std::uint32_t height, PngKind kind,
               const PixelColour& colour);

// Writes a JPEG (grey when channels is 1, else RGB) of quality 92.
void write_jpeg(const std::string& path, std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                const PixelColour& colour);

// Writes a progressive RGB JPEG whose last scan is repeated `extra_scans` more times, as a
// hostile file would: decoders accept the repeats with a warning and pass over every one.
void write_jpeg_with_repeated_scans(const std::string& path, std::uint32_t width, std::uint32_t height,
                                    int extra_scans);

// A smooth colour pattern that compresses like a photograph.
std::array<std::uint16_t, 4> smooth_pattern(std::uint32_t x, std::uint32_t y);

}  // namespace qk::test
