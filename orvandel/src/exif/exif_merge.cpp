// Setting entries in an existing EXIF block without disturbing the rest.
//
// The block is kept byte for byte: every IFD, the thumbnail, the maker note
// and every value stay at their offsets, so offsets inside the maker note stay
// right. A changed value goes into the value field, into its old place when it
// fits there and nothing else shares that place, or after the end of the
// block. A directory that gains entries is written anew after the end of the
// block and the pointer to it is moved.
#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <vector>

#include "exif/exif_codec.hpp"
#include "exif/exif_entry.hpp"
#include "exif/tiff_bytes.hpp"

namespace orvandel {
namespace {

constexpr int kMaxDirectories = 64;
constexpr std::size_t kMaxRegions = 1u << 20;

struct Region {
  std::uint64_t begin;
  std::uint64_t end;
  bool overlaps(const Region& other) const { return begin < other.end && other.begin < end; }
  bool operator==(const Region&) const = default;
};

struct RawEntry {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint32_t count;
  std::array<std::uint8_t, 4> field;
};

struct Directory {
  std::uint32_t offset;
  std::vector<RawEntry> entries;  // the entries that lie inside the block
  std::uint32_t next;
};

class ExifBlockUpdater {
 public:
  ExifBlockUpdater(ByteView block, TiffByteOrder order)
      : out_(block.begin(), block.end()), order_(order), original_size_(block.size()) {
    map_occupied_regions();
  }

  Bytes apply(std::vector<IfdEntry> ifd0_changes, const std::vector<IfdEntry>& exif_changes) {
    const std::uint32_t ifd0_offset = tiff_u32(out_, 4, order_);
    std::optional<Directory> ifd0 = read_directory(ifd0_offset);
    if (!exif_changes.empty()) {
      std::optional<Directory> exif;
      if (ifd0) {
        for (const RawEntry& entry : ifd0->entries) {
          if (entry.tag == kExifIfdPointerTag) {
            exif = read_directory(field_u32(entry));
            break;
          }
        }
      }
      const bool existed = exif.has_value();
      const std::uint32_t old_offset = existed ? exif->offset : 0;
      const std::uint32_t exif_offset = update_directory(exif, exif_changes);
      if (!existed || old_offset != exif_offset) {
        Bytes pointer(4);
        put_tiff_u32(pointer, 0, exif_offset, order_);
        ifd0_changes.push_back(IfdEntry{kExifIfdPointerTag, 4, 1, pointer});
      }
    }
    if (!ifd0_changes.empty()) {
      const std::uint32_t new_offset = update_directory(ifd0, ifd0_changes);
      put_tiff_u32(out_, 4, new_offset, order_);
    }
    return std::move(out_);
  }

 private:
  std::uint32_t field_u32(const RawEntry& entry) const {
    return tiff_u32(ByteView(entry.field.data(), 4), 0, order_);
  }

  std::optional<Region> value_region(const RawEntry& entry) const {
    const std::uint64_t size = static_cast<std::uint64_t>(entry.count) * tiff_unit_size(entry.type);
    if (size <= 4) return std::nullopt;
    const std::uint64_t begin = field_u32(entry);
    return Region{begin, begin + size};
  }

  std::optional<Directory> read_directory(std::uint32_t offset) const {
    if (static_cast<std::uint64_t>(offset) + 2 > out_.size()) return std::nullopt;
    Directory directory{offset, {}, 0};
    const std::uint16_t count = tiff_u16(out_, offset, order_);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint64_t at = offset + 2ull + 12ull * i;
      if (at + 12 > out_.size()) break;
      RawEntry entry{tiff_u16(out_, at, order_), tiff_u16(out_, at + 2, order_),
                     tiff_u32(out_, at + 4, order_), {}};
      std::copy_n(out_.begin() + static_cast<std::ptrdiff_t>(at + 8), 4, entry.field.begin());
      directory.entries.push_back(entry);
    }
    const std::uint64_t next_at = offset + 2ull + 12ull * count;
    if (directory.entries.size() == count && next_at + 4 <= out_.size()) {
      directory.next = tiff_u32(out_, next_at, order_);
    }
    return directory;
  }

  void add_region(Region region) {
    if (occupied_.size() >= kMaxRegions) {
      reuse_allowed_ = false;
      return;
    }
    occupied_.push_back(region);
  }

  // Every byte range the block's known structures use: the header, each
  // directory, each value stored outside its entry, and the thumbnail.
  void map_occupied_regions() {
    add_region(Region{0, 8});
    std::set<std::uint32_t> visited;
    std::vector<std::uint32_t> pending{tiff_u32(out_, 4, order_)};
    while (!pending.empty() && static_cast<int>(visited.size()) < kMaxDirectories) {
      const std::uint32_t offset = pending.back();
      pending.pop_back();
      if (offset == 0 || !visited.insert(offset).second) continue;
      std::optional<Directory> directory = read_directory(offset);
      if (!directory) continue;
      add_region(Region{offset, offset + 6ull + 12ull * directory->entries.size()});
      std::optional<std::uint32_t> thumbnail_offset, thumbnail_length;
      for (const RawEntry& entry : directory->entries) {
        if (auto region = value_region(entry)) add_region(*region);
        const bool pointer = entry.tag == kExifIfdPointerTag || entry.tag == kGpsIfdPointerTag ||
                             entry.tag == kInteropIfdPointerTag;
        if (pointer) pending.push_back(field_u32(entry));
        if (entry.tag == kThumbnailOffsetTag) thumbnail_offset = field_u32(entry);
        if (entry.tag == kThumbnailLengthTag) thumbnail_length = field_u32(entry);
      }
      if (thumbnail_offset && thumbnail_length) {
        add_region(Region{*thumbnail_offset, *thumbnail_offset + 1ull * *thumbnail_length});
      }
      if (directory->next != 0) pending.push_back(directory->next);
    }
  }

  // True when `region` lies in the original block and no other structure uses it.
  bool owned_alone(const Region& region) const {
    if (!reuse_allowed_ || region.end > original_size_) return false;
    bool seen_self = false;
    for (const Region& other : occupied_) {
      if (other == region && !seen_self) {
        seen_self = true;
        continue;
      }
      if (other.overlaps(region)) return false;
    }
    return seen_self;
  }

  std::uint32_t append_aligned(const Bytes& bytes) {
    if (out_.size() % 2 != 0) out_.push_back(0);
    const auto at = static_cast<std::uint32_t>(out_.size());
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return at;
  }

  // Places an out-of-line value and answers its offset; `previous` is the
  // entry's old value place, if it had one.
  // The old value's bytes never stay behind: they are overwritten, cut off
  // or zeroed, so a replaced comment cannot be read from the file any more.
  std::uint32_t place_value(const Bytes& value, std::optional<Region> previous) {
    if (previous && owned_alone(*previous)) {
      const auto begin = static_cast<std::ptrdiff_t>(previous->begin);
      std::fill(out_.begin() + begin, out_.begin() + static_cast<std::ptrdiff_t>(previous->end), 0);
      if (previous->end >= out_.size()) {
        out_.resize(previous->begin);
        out_.insert(out_.end(), value.begin(), value.end());
        return static_cast<std::uint32_t>(previous->begin);
      }
      if (previous->end - previous->begin >= value.size()) {
        std::copy(value.begin(), value.end(), out_.begin() + begin);
        return static_cast<std::uint32_t>(previous->begin);
      }
    }
    return append_aligned(value);
  }

  RawEntry prepare(const IfdEntry& change, std::optional<Region> previous) {
    RawEntry entry{change.tag, change.type, change.count, {0, 0, 0, 0}};
    if (change.value.size() <= 4) {
      std::copy(change.value.begin(), change.value.end(), entry.field.begin());
    } else {
      Bytes offset(4);
      put_tiff_u32(offset, 0, place_value(change.value, previous), order_);
      std::copy(offset.begin(), offset.end(), entry.field.begin());
    }
    return entry;
  }

  void put_entry(std::size_t at, const RawEntry& entry) {
    put_tiff_u16(out_, at, entry.tag, order_);
    put_tiff_u16(out_, at + 2, entry.type, order_);
    put_tiff_u32(out_, at + 4, entry.count, order_);
    std::copy(entry.field.begin(), entry.field.end(), out_.begin() + static_cast<std::ptrdiff_t>(at + 8));
  }

  // Applies the changes to one directory and answers where it stands now.
  std::uint32_t update_directory(std::optional<Directory> directory,
                                 const std::vector<IfdEntry>& changes) {
    std::vector<RawEntry> entries = directory ? directory->entries : std::vector<RawEntry>{};
    bool all_present = directory.has_value();
    for (const IfdEntry& change : changes) {
      bool found = false;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].tag != change.tag) continue;
        entries[i] = prepare(change, value_region(entries[i]));
        found = true;
      }
      if (!found) {
        all_present = false;
        entries.push_back(prepare(change, std::nullopt));
      }
    }
    if (all_present) {
      for (std::size_t i = 0; i < entries.size(); ++i) put_entry(directory->offset + 2 + 12 * i, entries[i]);
      return directory->offset;
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const RawEntry& a, const RawEntry& b) { return a.tag < b.tag; });
    Bytes table;
    append_tiff_u16(table, static_cast<std::uint16_t>(std::min<std::size_t>(entries.size(), 0xFFFF)), order_);
    table.resize(2 + 12 * std::min<std::size_t>(entries.size(), 0xFFFF));
    append_tiff_u32(table, directory ? directory->next : 0, order_);
    const std::uint32_t at = append_aligned(table);
    for (std::size_t i = 0; i < entries.size() && i < 0xFFFF; ++i) put_entry(at + 2 + 12 * i, entries[i]);
    return at;
  }

  Bytes out_;
  TiffByteOrder order_;
  std::size_t original_size_;
  std::vector<Region> occupied_;
  bool reuse_allowed_ = true;
};

}  // namespace

Bytes update_exif_block(ByteView block, const FieldMap& changes) {
  const TiffByteOrder order = read_byte_order(block);
  std::vector<IfdEntry> ifd0, exif;
  for (const auto& [name, text] : changes) {
    const ExifTag* row = find_tag_by_name(name);
    if (row == nullptr) continue;
    (row->directory == ExifDirectory::Ifd0 ? ifd0 : exif).push_back(encode_entry(*row, text, order));
  }
  if (ifd0.empty() && exif.empty()) return Bytes(block.begin(), block.end());
  return ExifBlockUpdater(block, order).apply(std::move(ifd0), exif);
}

}  // namespace orvandel
