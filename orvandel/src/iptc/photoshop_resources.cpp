/*
 * Splits a run of Photoshop resource blocks into records and joins them again. Parsing keeps each
 * block twice, as separate fields and as its raw bytes. Joining copies the raw bytes while they
 * are there, so untouched blocks come out byte for byte. Replacing a block's data drops its raw
 * copy, which makes joining build that block from its fields.
 */
#include "iptc/photoshop_resources.hpp"

#include <algorithm>

namespace orvandel {
namespace {

// The signatures Photoshop and other writers give resource blocks.
bool known_signature(ByteView bytes) {
  static constexpr std::array<std::string_view, 5> kSignatures{"8BIM", "PHUT", "DCSR", "AgHg", "MeSa"};
  const std::string_view signature = as_text(bytes.first(4));
  return std::find(kSignatures.begin(), kSignatures.end(), signature) != kSignatures.end();
}

std::uint32_t big_u32(ByteView bytes, std::size_t at) {
  return (static_cast<std::uint32_t>(bytes[at]) << 24) | (static_cast<std::uint32_t>(bytes[at + 1]) << 16) |
         (static_cast<std::uint32_t>(bytes[at + 2]) << 8) | bytes[at + 3];
}

}  // namespace

bool PhotoshopResource::is_8bim(std::uint16_t resource) const {
  return id == resource && as_text(signature) == "8BIM";
}

// Data has to be replaced through here: while raw is set, serialising copies it and ignores the
// other fields.
void PhotoshopResource::set_data(Bytes new_data) {
  data = std::move(new_data);
  raw.reset();
}

std::optional<PhotoshopResources> parse_photoshop_resources(ByteView bytes) {
  PhotoshopResources resources;
  std::size_t at = 0;
  // Twelve bytes are the smallest block: signature 4, ID 2, empty padded name 2, size 4. This test
  // comes first because known_signature needs four bytes to look at. Whatever stops the loop, too
  // few bytes or another signature, goes into the tail.
  while (bytes.size() - at >= 12 && known_signature(bytes.subspan(at))) {
    PhotoshopResource block;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), 4, block.signature.begin());
    block.id = static_cast<std::uint16_t>((bytes[at + 4] << 8) | bytes[at + 5]);
    const std::size_t name_length = bytes[at + 6];
    // The length byte and the name, rounded up to even: a name of 3 gives 5 & ~1 = 4 bytes, a name
    // of 4 gives 6.
    const std::size_t name_field = (name_length + 2) & ~std::size_t{1};
    const std::size_t size_at = at + 6 + name_field;
    if (size_at + 4 > bytes.size()) return std::nullopt;
    const std::uint32_t size = big_u32(bytes, size_at);
    const std::size_t data_at = size_at + 4;
    if (size > bytes.size() - data_at) return std::nullopt;
    // Odd data is followed by a pad byte that size does not count; the min accepts a last block
    // that ends without it.
    const std::size_t end = std::min(bytes.size(), data_at + size + (size & 1u));
    block.name.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at + 6),
                      bytes.begin() + static_cast<std::ptrdiff_t>(size_at));
    block.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(data_at),
                      bytes.begin() + static_cast<std::ptrdiff_t>(data_at + size));
    block.raw = Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(end));
    resources.blocks.push_back(std::move(block));
    at = end;
  }
  resources.tail.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
  return resources;
}

Bytes serialise_photoshop_resources(const PhotoshopResources& resources) {
  Bytes out;
  for (const PhotoshopResource& block : resources.blocks) {
    if (block.raw) {
      out.insert(out.end(), block.raw->begin(), block.raw->end());
      continue;
    }
    out.insert(out.end(), block.signature.begin(), block.signature.end());
    out.push_back(static_cast<std::uint8_t>(block.id >> 8));
    out.push_back(static_cast<std::uint8_t>(block.id));
    out.insert(out.end(), block.name.begin(), block.name.end());
    const auto size = static_cast<std::uint32_t>(block.data.size());
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(size >> shift));
    out.insert(out.end(), block.data.begin(), block.data.end());
    if (size & 1u) out.push_back(0);
  }
  out.insert(out.end(), resources.tail.begin(), resources.tail.end());
  return out;
}

}  // namespace orvandel
