// IPTC-IIM data: a sequence of datasets, each the tag marker 0x1C, a record
// number, a dataset number, a length (16-bit, or an extended length) and the
// value.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "text.hpp"

namespace orvandel {

struct IptcDataset {
  std::uint8_t record = 0;
  std::uint8_t number = 0;
  Bytes value;
  std::optional<Bytes> raw;  // the dataset as read; dropped when the value is set

  bool is(std::uint8_t r, std::uint8_t n) const { return record == r && number == n; }
  void set_value(Bytes new_value);
};

struct IptcData {
  std::vector<IptcDataset> datasets;
  Bytes tail;  // bytes after the last dataset (often zero padding), kept as they were
};

// Nothing when a dataset runs past the end of the data.
std::optional<IptcData> parse_iptc_data(ByteView bytes);
Bytes serialise_iptc_data(const IptcData& data);

// A new dataset; values longer than 32767 bytes get an extended length.
IptcDataset make_iptc_dataset(std::uint8_t record, std::uint8_t number, Bytes value);

}  // namespace orvandel
