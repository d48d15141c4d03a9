// Photoshop image resources, the payload of a JPEG APP13 "Photoshop 3.0"
// segment: a chain of blocks, each a signature, a 16-bit ID, a padded Pascal
// name and padded data. Among them the IPTC-IIM block (ID 0x0404) and the
// digest of it (ID 0x0425).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "text.hpp"

namespace orvandel {

inline constexpr std::string_view kPhotoshopHeader{"Photoshop 3.0\0", 14};
inline constexpr std::uint16_t kIptcResource = 0x0404;
inline constexpr std::uint16_t kIptcDigestResource = 0x0425;

struct PhotoshopResource {
  std::array<std::uint8_t, 4> signature{};
  std::uint16_t id = 0;
  Bytes name;  // the length byte, the name and its padding, as read
  Bytes data;
  std::optional<Bytes> raw;  // the block as read; dropped when the data is set

  bool is_8bim(std::uint16_t resource) const;
  void set_data(Bytes new_data);
};

struct PhotoshopResources {
  std::vector<PhotoshopResource> blocks;
  Bytes tail;  // bytes after the last whole block, kept as they were
};

// Nothing when a block is cut off or has no known signature.
std::optional<PhotoshopResources> parse_photoshop_resources(ByteView bytes);
Bytes serialise_photoshop_resources(const PhotoshopResources& resources);

}  // namespace orvandel
