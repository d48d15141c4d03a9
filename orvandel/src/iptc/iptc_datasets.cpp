/*
 * Splits IPTC-IIM bytes into datasets and joins them again so that untouched datasets come out
 * byte for byte. Parsing keeps each dataset both as a value and as its raw bytes. Serialising
 * prefers the raw bytes and encodes afresh only where set_value dropped them or the dataset was
 * newly made.
 */
#include "iptc/iptc_datasets.hpp"

namespace orvandel {
namespace {

constexpr std::uint8_t kTagMarker = 0x1C;

void append_dataset(Bytes& out, const IptcDataset& dataset) {
  out.push_back(kTagMarker);
  out.push_back(dataset.record);
  out.push_back(dataset.number);
  const std::size_t size = dataset.value.size();
  // The top bit of the 16-bit length marks the extended form, so 0x7FFF is the largest length that
  // fits the short one.
  if (size < 0x8000) {
    out.push_back(static_cast<std::uint8_t>(size >> 8));
    out.push_back(static_cast<std::uint8_t>(size));
  } else {
    out.push_back(0x80);
    out.push_back(4);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(size >> shift));
  }
  out.insert(out.end(), dataset.value.begin(), dataset.value.end());
}

}  // namespace

void IptcDataset::set_value(Bytes new_value) {
  value = std::move(new_value);
  raw.reset();
}

std::optional<IptcData> parse_iptc_data(ByteView bytes) {
  IptcData data;
  std::size_t at = 0;
  // Fewer than five bytes left, or another byte than the marker, ends the datasets without an
  // error; the rest becomes the tail.
  while (bytes.size() - at >= 5 && bytes[at] == kTagMarker) {
    const std::size_t begin = at;
    IptcDataset dataset;
    dataset.record = bytes[at + 1];
    dataset.number = bytes[at + 2];
    std::size_t size = static_cast<std::size_t>((bytes[at + 3] << 8) | bytes[at + 4]);
    at += 5;
    if (size & 0x8000) {  // extended: the low bits count the bytes of the length
      // Length bytes 80 04 give a width of 4; the next four, 00 00 90 00, then give a size of
      // 36864.
      const std::size_t width = size & 0x7FFF;
      if (width > 4 || bytes.size() - at < width) return std::nullopt;
      size = 0;
      for (std::size_t i = 0; i < width; ++i) size = (size << 8) | bytes[at + i];
      at += width;
    }
    // Comparing with the bytes left, not with at + size, keeps a huge length from wrapping around.
    if (size > bytes.size() - at) return std::nullopt;
    dataset.value.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
    dataset.raw = Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(begin), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    data.datasets.push_back(std::move(dataset));
  }
  data.tail.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
  return data;
}

Bytes serialise_iptc_data(const IptcData& data) {
  Bytes out;
  for (const IptcDataset& dataset : data.datasets) {
    if (dataset.raw) {
      out.insert(out.end(), dataset.raw->begin(), dataset.raw->end());
    } else {
      append_dataset(out, dataset);
    }
  }
  out.insert(out.end(), data.tail.begin(), data.tail.end());
  return out;
}

IptcDataset make_iptc_dataset(std::uint8_t record, std::uint8_t number, Bytes value) {
  IptcDataset dataset;
  dataset.record = record;
  dataset.number = number;
  dataset.value = std::move(value);
  return dataset;
}

}  // namespace orvandel
