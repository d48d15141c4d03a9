/*
 * Builds the catalogue row of an image in two stages: one from the path alone, and one that adds
 * what the metadata fields hold. final_row starts from preliminary_row, so the path-based values
 * and defaults stand wherever a field is missing or has the wrong type. The state flags come from
 * JSON inside the UserComment text, and only when its marker is one that is_own_comment_marker
 * accepts. Along the way, diagnostic lines are appended in the order in which the steps run.
 */
#include "services/catalogue/catalogue_import.h"

#include "base/bounded_json.h"
#include "utils/debug_text.h"
#include "utils/path_text.h"
#include "utils/unicode_text.h"

#include <charconv>
#include <limits>

namespace qk::services {
namespace {

using nlohmann::json;

// These defaults are the result for a comment that is missing, cannot be parsed or carries no
// accepted marker.
struct CommentFlags {
  std::int32_t isdone = 0;
  std::optional<std::int32_t> method;
  std::int32_t iskeywords = 1;
  std::int32_t isgetty = 0;
  std::int32_t enorcn = 0;
};

// A member read as an integer: a JSON integer within the signed 64-bit range, kept as its low
// 32 bits.
std::optional<std::int32_t> member_integer(const json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  // Checked before the signed read below, which would turn a larger unsigned value into a negative
  // one.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t{std::numeric_limits<std::int64_t>::max()})
    return std::nullopt;
  // Going through the unsigned type keeps the low 32 bits, so 4294967297 becomes 1.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(it->get<std::int64_t>()));
}

// UTF-8 continuation bytes have the bit form 10xxxxxx; every other byte begins a character.
bool is_char_start(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// The first `count` characters of a UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t seen = 0; end < text.size(); ++end) {
    // Stops at the start of the first character that is not wanted, so the continuation bytes of
    // the last kept one stay in. For "aéb" and a count of 2 the loop ends at byte 3, after both
    // bytes of "é".
    if (is_char_start(text[end]) && seen++ == count) break;
  }
  return text.substr(0, end);
}


// Each early return hands back the defaults, and the last diagnostic line tells how far the
// reading came. A marker that is present but not accepted adds no line of its own.
CommentFlags comment_flags(const std::optional<std::string>& comment, std::vector<std::string>& diagnostics) {
  CommentFlags flags;
  if (!comment) {
    diagnostics.push_back("usercomment is None");
    return flags;
  }
  diagnostics.push_back("usercomment content length: " + std::to_string(comment->size()));
  diagnostics.push_back("usercomment first 50 chars: " + std::string(first_chars(*comment, 50)));
  const json parsed = base::parse_json_bounded(*comment);
  if (parsed.is_discarded()) {
    diagnostics.push_back("usercomment JSON parse FAILED");
    return flags;
  }
  diagnostics.push_back("usercomment JSON parsed successfully");
  // Stays null for JSON that is valid but not an object, such as an array, which is then reported
  // like a missing marker.
  const json* marker = nullptr;
  if (parsed.is_object())
    if (auto it = parsed.find("tallowmere"); it != parsed.end() && it->is_string()) marker = &*it;
  if (marker == nullptr) {
    diagnostics.push_back("tallowmere field NOT found in JSON");
    return flags;
  }
  diagnostics.push_back("tallowmere field found: " + marker->get<std::string>());
  if (!is_own_comment_marker(marker->get_ref<const std::string&>())) return flags;

  // The cleared record that removing the program's record writes says "isdone": 0; such an
  // image is not finished. Every other accepted record marks the image done.
  flags.isdone = member_integer(parsed, "isdone") == 0 ? 0 : 1;
  // An absent method stays empty, while the flags below fall back to the same values as the
  // struct's defaults.
  flags.method = member_integer(parsed, "method");
  flags.iskeywords = member_integer(parsed, "iskeywords").value_or(1);
  flags.isgetty = member_integer(parsed, "isgetty").value_or(0);
  flags.enorcn = member_integer(parsed, "enorcn").value_or(0);
  return flags;
}

std::optional<std::string> text_field(const json& tags, const char* name) {
  auto it = tags.find(name);
  if (it == tags.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

bool is_own_comment_marker(std::string_view marker) {
  return marker == "tallowmere" || marker == "gettytallowmere" || marker == "varnholdt";
}

NewFileRecord preliminary_row(const std::string& path) {
  NewFileRecord row;
  row.file = std::string(utils::path_file_name(path).value_or(""));
  row.filepath = path;
  const auto extension = utils::path_extension(path);
  row.filetype = extension ? utils::to_upper_unicode(*extension) : std::string("UNKNOWN");
  // Whatever is not PNG counts as JPEG, including a path without an extension: "/a/cat.PNG" gives
  // "PNG" and "image/png", "/a/cat" gives "UNKNOWN" and "image/jpeg".
  row.mimetype = utils::to_lower_ascii(*row.filetype) == "png" ? "image/png" : "image/jpeg";
  row.iskeywords = 1;
  row.enorcn = 0;
  row.isgetty = 0;
  row.isdone = 0;
  row.isselected = 0;
  return row;
}

NewFileRecord final_row(const std::string& path, const json& tags, std::vector<std::string>& diagnostics) {
  NewFileRecord row = preliminary_row(path);
  if (auto it = tags.find("ImageWidth"); it != tags.end()) row.imagewidth = parse_dimension(*it);
  if (auto it = tags.find("ImageHeight"); it != tags.end()) row.imageheight = parse_dimension(*it);
  if (auto it = tags.find("Keywords"); it != tags.end() && it->is_array()) {
    std::vector<std::string> keywords;
    for (const auto& item : *it)
      if (item.is_string()) keywords.push_back(item.get<std::string>());
    // An empty array sets an empty list, while an absent field leaves the keywords unset; items
    // that are not strings are skipped.
    row.keywords = std::move(keywords);
  }
  row.title = text_field(tags, "Title");
  row.description = text_field(tags, "Description");
  row.usercomment = text_field(tags, "UserComment");
  diagnostics.push_back("usercomment from tags: " + comment_preview(row.usercomment));

  const CommentFlags flags = comment_flags(row.usercomment, diagnostics);
  row.isdone = flags.isdone;
  row.method = flags.method;
  row.iskeywords = flags.iskeywords;
  row.isgetty = flags.isgetty;
  row.enorcn = flags.enorcn;
  return row;
}

std::optional<std::int32_t> parse_dimension(const json& value) {
  if (!value.is_string()) return std::nullopt;
  std::string_view text = value.get_ref<const std::string&>();
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  // std::from_chars accepts a leading "-" but not a "+", so only the plus is removed. "+640" gives
  // 640 and "-5" gives -5, while "2147483648" is out of range and gives nothing.
  if (text.front() == '+') text.remove_prefix(1);
  std::int32_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

std::string comment_preview(const std::optional<std::string>& comment) {
  if (!comment) return "None";
  // The limit is in bytes, so the cut moves back to a character start. With 19 ASCII bytes
  // followed by a two-byte character, byte 20 is a continuation byte and the cut becomes 19.
  std::size_t cut = std::min<std::size_t>(comment->size(), 20);
  while (cut > 0 && cut < comment->size() && !is_char_start((*comment)[cut])) --cut;
  return "Some(\"" + utils::escaped_debug_text(std::string_view(*comment).substr(0, cut)) + "\")";
}

}  // namespace qk::services
