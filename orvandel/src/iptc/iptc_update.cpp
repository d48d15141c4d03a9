/*
 * Carries edits of title, headline, description and subject over into IPTC data, alone or inside
 * Photoshop resources. iptc_changes picks the edits, replacements turns them into encoded values
 * by dataset number, and update_iptc_data swaps those into the parsed datasets. When new text
 * needs UTF-8 and the data is not marked so, old text is converted and the marker set first.
 * update_photoshop_iptc runs this on each IPTC block and then brings the stored digest in line.
 * Data that does not parse yields nothing rather than a partial result.
 */
#include "iptc/iptc_update.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

#include "iptc/iptc_datasets.hpp"
#include "iptc/photoshop_resources.hpp"

namespace orvandel {
namespace {

constexpr std::uint8_t kEnvelope = 1;
constexpr std::uint8_t kApplication = 2;
constexpr std::uint8_t kCodedCharacterSet = 90;
constexpr std::uint8_t kRecordVersion = 0;
constexpr std::string_view kUtf8Marker = "\x1B%G";

// One replaced dataset number, its length limit and its new values.
struct Replacement {
  std::uint8_t number;
  std::vector<Bytes> values;
};

// Invalid text is repaired before it is cut, so the limit applies to the bytes that are really
// stored.
Bytes utf8_bytes(std::string_view text, std::size_t limit) {
  const std::string valid = is_valid_utf8(text) ? std::string(text) : utf8_lossy(as_bytes(text));
  const std::string_view cut = utf8_prefix(valid, limit);
  return Bytes(cut.begin(), cut.end());
}

std::vector<Replacement> replacements(const IptcChanges& changes) {
  std::vector<Replacement> out;
  // An absent value leaves the number out, so its old datasets stay. An empty string gives a
  // replacement without values, which removes them.
  auto single = [&](std::uint8_t number, const std::optional<std::string>& value, std::size_t limit) {
    if (!value) return;
    Replacement r{number, {}};
    if (!value->empty()) r.values.push_back(utf8_bytes(*value, limit));
    out.push_back(std::move(r));
  };
  single(5, changes.object_name, 64);
  if (changes.keywords) {
    Replacement r{25, {}};
    for (const std::string& keyword : *changes.keywords) {
      if (!keyword.empty()) r.values.push_back(utf8_bytes(keyword, 64));
    }
    out.push_back(std::move(r));
  }
  single(105, changes.headline, 256);
  single(120, changes.caption, 2000);
  return out;  // in number order
}

bool has_non_ascii(ByteView bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b >= 0x80; });
}

// Datasets that hold numbers or binary data rather than text.
bool holds_text(const IptcDataset& dataset) {
  static constexpr std::array<std::uint8_t, 6> kEnvelopeBinary{0, 20, 22, 90, 120, 122};
  static constexpr std::array<std::uint8_t, 5> kApplicationBinary{0, 125, 200, 201, 202};
  if (dataset.record == kEnvelope) {
    return std::find(kEnvelopeBinary.begin(), kEnvelopeBinary.end(), dataset.number) == kEnvelopeBinary.end();
  }
  if (dataset.record == kApplication) {
    return std::find(kApplicationBinary.begin(), kApplicationBinary.end(), dataset.number) ==
           kApplicationBinary.end();
  }
  // Records other than these two are never taken for text, so the conversion to UTF-8 leaves them
  // alone.
  return false;
}

Bytes windows_1252_to_utf8(ByteView bytes) {
  // 0x80 to 0x9F; the five unassigned bytes keep their Latin-1 meaning.
  static constexpr std::array<char16_t, 32> kHigh{
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  for (std::uint8_t b : bytes) {
    // Outside 0x80 to 0x9F the byte is its own code point: 0xE9 becomes U+00E9, while 0x80 is
    // looked up as U+20AC.
    append_utf8(out, b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char32_t{b});
  }
  return Bytes(out.begin(), out.end());
}

bool key_after(const IptcDataset& dataset, std::uint8_t record, std::uint8_t number) {
  return dataset.record > record || (dataset.record == record && dataset.number > number);
}

// Inserts in number order: before the first dataset with a higher record or number.
void insert_ordered(std::vector<IptcDataset>& datasets, std::vector<IptcDataset> added) {
  if (added.empty()) return;
  // The first added dataset alone decides the place, so all of them must share one record and
  // number. Existing datasets with the same key stay ahead of the new ones.
  auto at = std::find_if(datasets.begin(), datasets.end(), [&](const IptcDataset& d) {
    return key_after(d, added.front().record, added.front().number);
  });
  datasets.insert(at, std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
}

// The marker speaks for the text of the whole data, so old text is converted along with setting
// it. A lone E9 becomes C3 A9. Going through set_value matters: it drops the raw bytes, which the
// serialiser would otherwise write unchanged.
void mark_as_utf8(IptcData& data) {
  for (IptcDataset& dataset : data.datasets) {
    // Text that is already valid UTF-8 was written so by a program that did not
    // mark it; converting it would garble it.
    if (holds_text(dataset) && has_non_ascii(dataset.value) && !is_valid_utf8(as_text(dataset.value))) {
      dataset.set_value(windows_1252_to_utf8(dataset.value));
    }
  }
  const Bytes marker(kUtf8Marker.begin(), kUtf8Marker.end());
  auto existing = std::find_if(data.datasets.begin(), data.datasets.end(),
                               [](const IptcDataset& d) { return d.is(kEnvelope, kCodedCharacterSet); });
  if (existing != data.datasets.end()) {
    existing->set_value(marker);
  } else {
    insert_ordered(data.datasets, {make_iptc_dataset(kEnvelope, kCodedCharacterSet, marker)});
  }
}

std::array<std::uint8_t, 16> md5(ByteView bytes) {
  std::array<std::uint8_t, 16> digest{};
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_md5(), nullptr);
  return digest;
}

}  // namespace

// Keeps "not edited" apart from "cleared": no edit gives no value, and an edit without values
// gives an empty string. Title, headline and description use only the first value of their edit,
// the subject uses them all.
IptcChanges iptc_changes(const std::vector<XmpEdit>& edits) {
  IptcChanges changes;
  auto single = [&](const XmpName& name) -> std::optional<std::string> {
    const XmpEdit* edit = find_edit(edits, name);
    if (edit == nullptr) return std::nullopt;
    return edit->values.empty() ? std::string() : edit->values.front();
  };
  if (const XmpEdit* subject = find_edit(edits, xmp_names::kSubject)) changes.keywords = subject->values;
  changes.object_name = single(xmp_names::kTitle);
  changes.headline = single(xmp_names::kHeadline);
  changes.caption = single(xmp_names::kDescription);
  return changes;
}

std::optional<Bytes> update_iptc_data(ByteView iptc, const IptcChanges& changes) {
  std::optional<IptcData> data = parse_iptc_data(iptc);
  if (!data) return std::nullopt;
  const std::vector<Replacement> wanted = replacements(changes);

  const bool utf8 = std::any_of(data->datasets.begin(), data->datasets.end(), [](const IptcDataset& d) {
    return d.is(kEnvelope, kCodedCharacterSet) && as_text(d.value) == kUtf8Marker;
  });
  const bool new_text_needs_utf8 = std::any_of(wanted.begin(), wanted.end(), [](const Replacement& r) {
    return std::any_of(r.values.begin(), r.values.end(), [](const Bytes& v) { return has_non_ascii(v); });
  });
  // Purely ASCII values read the same under the old encoding, so they do not cause a conversion of
  // the existing text.
  if (!utf8 && new_text_needs_utf8) mark_as_utf8(*data);

  auto datasets_for = [](const Replacement& r) {
    std::vector<IptcDataset> out;
    for (const Bytes& value : r.values) out.push_back(make_iptc_dataset(kApplication, r.number, value));
    return out;
  };
  // Only the application record is matched; a dataset numbered 5 in another record is kept.
  auto replaced = [&](const IptcDataset& d) {
    return d.record == kApplication &&
           std::any_of(wanted.begin(), wanted.end(), [&](const Replacement& r) { return r.number == d.number; });
  };
  const bool had_application_record = std::any_of(data->datasets.begin(), data->datasets.end(),
                                                  [](const IptcDataset& d) { return d.record == kApplication; });

  // In place of the first old dataset of each number; the other old ones go.
  std::vector<IptcDataset> kept;
  std::vector<std::uint8_t> placed;
  for (IptcDataset& dataset : data->datasets) {
    if (!replaced(dataset)) {
      kept.push_back(std::move(dataset));
      continue;
    }
    // With old keywords A and B and new ones X, Y and Z, all three take the place of A, and B is
    // dropped here. A replacement without values also counts as placed, so its old datasets
    // vanish.
    if (std::find(placed.begin(), placed.end(), dataset.number) != placed.end()) continue;
    placed.push_back(dataset.number);
    for (const Replacement& r : wanted) {
      if (r.number != dataset.number) continue;
      for (IptcDataset& added : datasets_for(r)) kept.push_back(std::move(added));
    }
  }
  // Numbers the data did not have go in number order.
  bool needs_record_version = !had_application_record;
  for (const Replacement& r : wanted) {
    // Clearing a number the data never had adds nothing, not even a record version.
    if (std::find(placed.begin(), placed.end(), r.number) != placed.end() || r.values.empty()) continue;
    if (needs_record_version) {
      // Written at most once, and only when the old data had no application record. Its number 0
      // puts it ahead of the datasets inserted after it.
      insert_ordered(kept, {make_iptc_dataset(kApplication, kRecordVersion, Bytes{0, 4})});
      needs_record_version = false;
    }
    insert_ordered(kept, datasets_for(r));
  }
  data->datasets = std::move(kept);
  return serialise_iptc_data(*data);
}

// Works in two passes because a digest block may stand before the IPTC block it describes. Returns
// nothing when the resources or any IPTC block fail to parse, or when there is no IPTC block at
// all.
std::optional<Bytes> update_photoshop_iptc(ByteView bytes, const IptcChanges& changes) {
  std::optional<PhotoshopResources> resources = parse_photoshop_resources(bytes);
  if (!resources) return std::nullopt;
  std::optional<std::array<std::uint8_t, 16>> old_digest, new_digest;
  for (PhotoshopResource& block : resources->blocks) {
    if (!block.is_8bim(kIptcResource)) continue;
    std::optional<Bytes> updated = update_iptc_data(block.data, changes);
    if (!updated) return std::nullopt;
    // The first IPTC block alone supplies both digests. The old one must be taken before set_data
    // replaces the bytes it is computed from.
    if (!old_digest) {
      old_digest = md5(block.data);
      new_digest = md5(*updated);
    }
    block.set_data(std::move(*updated));
  }
  if (!old_digest) return std::nullopt;
  std::vector<PhotoshopResource> blocks;
  for (PhotoshopResource& block : resources->blocks) {
    if (block.is_8bim(kIptcDigestResource)) {
      // A stored digest that did not match the old data, or is not 16 bytes long, is left out
      // instead of being renewed; a matching one gets the digest of the new data.
      if (!std::equal(block.data.begin(), block.data.end(), old_digest->begin(), old_digest->end())) continue;
      block.set_data(Bytes(new_digest->begin(), new_digest->end()));
    }
    blocks.push_back(std::move(block));
  }
  resources->blocks = std::move(blocks);
  return serialise_photoshop_resources(*resources);
}

}  // namespace orvandel
