// Updates IPTC data and Photoshop resources; checks that updated data reads
// back with the new keywords and title.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "iptc/iptc_datasets.hpp"
#include "iptc/iptc_update.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvandel;
  const ByteView bytes(data, size);
  IptcChanges changes;
  // The 80-byte keyword is longer than what may be stored: the check below expects it back cut to
  // 64 bytes.
  changes.keywords = {"sea", "日落", std::string(80, 'k')};
  changes.object_name = "title";
  // An empty caption must leave no caption dataset at all, so the loop below aborts on any 2:120
  // it meets.
  changes.caption = "";
  (void)update_photoshop_iptc(bytes, changes);
  const std::optional<Bytes> updated = update_iptc_data(bytes, changes);
  if (!updated) return 0;
  const std::optional<IptcData> read = parse_iptc_data(*updated);
  if (!read) std::abort();
  std::vector<std::string> keywords, names;
  for (const IptcDataset& dataset : read->datasets) {
    const std::string value(dataset.value.begin(), dataset.value.end());
    if (dataset.is(2, 25)) keywords.push_back(value);
    if (dataset.is(2, 5)) names.push_back(value);
    if (dataset.is(2, 120)) std::abort();
  }
  // Whole lists are compared, so a leftover old keyword, a duplicate or a changed order aborts as
  // surely as a missing one.
  if (keywords != std::vector<std::string>{"sea", "日落", std::string(64, 'k')}) std::abort();
  if (names != std::vector<std::string>{"title"}) std::abort();
  return 0;
}
