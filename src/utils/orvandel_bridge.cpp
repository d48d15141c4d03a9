/*
 * Translates between the metadata library's separate XMP, EXIF and IPTC maps and the program's one
 * flat JSON object. A read runs on the blocking pool: the library's record goes through
 * tag_map_from_metadata, which picks one source per field, decodes XMP texts and then trims the
 * result to the size bounds. A write goes the other way and spreads each non-empty value over
 * several maps and names. The two coroutines keep the arguments in their own frames, hand the job
 * only pointers to them and turn a failed job into MetadataBridgeError.
 */
#include "utils/orvandel_bridge.h"

#include "utils/diagnostic_line.h"
#include "utils/path_text.h"
#include "utils/unicode_text.h"

#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <optional>

namespace qk::utils {
namespace {

using nlohmann::json;

std::string quoted_names(const orvandel::FieldMap& map) {
  std::string list = "[";
  bool first = true;
  for (const auto& [name, value] : map) {
    if (!first) list += ", ";
    first = false;
    list.append("\"").append(name).append("\"");
  }
  return list + "]";
}

// Answers a pointer into the map, null when the name is absent; it is valid only as long as that
// entry.
const std::string* find(const orvandel::FieldMap& map, const char* name) {
  auto it = map.find(name);
  return it == map.end() ? nullptr : &it->second;
}

// The comment that the program's own XMP writer escaped: undone in five passes, each once.
std::string unescape_comment(std::string text) {
  // The order matters: the ampersand comes after the angle brackets, so "&amp;lt;" ends as "&lt;"
  // and not as "<".
  static constexpr std::pair<std::string_view, std::string_view> kPasses[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}, {"&quot;", "\""}, {"&apos;", "'"}};
  for (const auto& [from, to] : kPasses) {
    std::string out;
    std::size_t i = 0;
    for (std::size_t hit; (hit = text.find(from, i)) != std::string::npos; i = hit + from.size())
      out.append(text, i, hit - i).append(to);
    out.append(text, i);
    text = std::move(out);
  }
  return text;
}

bool looks_like_own_comment(const std::string& text) {
  return !text.empty() && (text.front() == '{' || text.find("\"tallowmere\"") != std::string::npos);
}

// Commas are sought in the still escaped text and each piece is decoded afterwards, so a comma
// that appears only through decoding does not split a keyword. Blank pieces are dropped: "sky,
// ,sea" gives two keywords.
json split_subject(const std::string& subject, bool& cut) {
  json pieces = json::array();
  std::size_t start = 0;
  while (true) {
    // A full list gets here only when another comma followed the last piece, so there is a
    // remainder to report as cut, even if it is blank.
    if (pieces.size() == kMaxMetadataKeywords) {
      cut = true;
      break;
    }
    const std::size_t comma = subject.find(',', start);
    const std::string piece = orvandel::unescape_xml(
        std::string_view(subject).substr(start, comma == std::string::npos ? comma : comma - start));
    const std::string_view trimmed = trim_unicode_space(piece);
    if (!trimmed.empty()) pieces.push_back(std::string(trimmed));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return pieces;
}

// Judges by the extension alone, in any ASCII case; the file's content is not looked at.
std::string mime_type_of(std::string_view path) {
  const auto extension = path_extension(path);
  if (!extension) return "application/octet-stream";
  const std::string lower = to_lower_ascii(*extension);
  if (lower == "jpg" || lower == "jpeg") return "image/jpeg";
  if (lower == "png") return "image/png";
  return "application/octet-stream";
}

std::string join(const std::vector<std::string>& items) {
  std::string joined;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) joined += ',';
    joined += items[i];
  }
  return joined;
}

// Cuts a text member to kMaxMetadataTextBytes; answers its size afterwards.
std::size_t bound_text(json& tags, const char* name, bool& cut) {
  auto it = tags.find(name);
  // A missing or non-text member counts as zero bytes.
  if (it == tags.end() || !it->is_string()) return 0;
  auto& text = it->get_ref<std::string&>();
  if (text.size() > kMaxMetadataTextBytes) {
    text.resize(utf8_prefix(text, kMaxMetadataTextBytes).size());
    cut = true;
  }
  return text.size();
}

// Keeps the texts and keywords of one image within kMaxMetadataBytes together: keywords past
// that are left out.
void bound_metadata(json& tags, bool& cut) {
  std::size_t used = 0;
  // Three texts of at most 64 KiB take 192 KiB, so at least 64 KiB of the 256 KiB remain for
  // keywords. Headline and Caption-Abstract are shortened below but not counted.
  for (const char* name : {"Title", "Description", "UserComment"}) used += bound_text(tags, name, cut);
  for (const char* name : {"Headline", "Caption-Abstract"}) bound_text(tags, name, cut);
  auto keywords = tags.find("Keywords");
  if (keywords == tags.end() || !keywords->is_array()) return;
  std::size_t kept = 0;
  for (const json& keyword : *keywords) {
    // Each keyword costs its bytes plus one. The first that does not fit ends the loop, so the
    // kept ones are an unbroken run from the start, even if a later, shorter one would fit.
    const std::size_t size = keyword.is_string() ? keyword.get_ref<const std::string&>().size() + 1 : 1;
    if (kept == kMaxMetadataKeywords || used + size > kMaxMetadataBytes) break;
    used += size;
    ++kept;
  }
  if (kept == keywords->size()) return;
  cut = true;
  keywords->erase(keywords->begin() + static_cast<std::ptrdiff_t>(kept), keywords->end());
  // Subject carries the same list as Keywords and has to shrink with it.
  if (auto subject = tags.find("Subject"); subject != tags.end()) *subject = *keywords;
}

}  // namespace

// Sources are tried in a fixed order: XMP first, then the library's own keyword list when XMP has
// no Subject, then EXIF for names still absent. The user comment is the exception, where EXIF
// comes first.
json tag_map_from_metadata(const orvandel::ImageMetadata& metadata, std::string_view path, bool* cut) {
  bool was_cut = false;
  json tags = json::object();
  const auto& xmp = metadata.xmp;
  const auto& exif = metadata.exif;
  // XMP texts keep the character references of their packet; they are decoded once here.
  bool have_subject = false;
  if (!xmp.empty()) {
    if (const auto* headline = find(xmp, "Headline")) {
      // Headline outranks Title and fills both: with Headline "A" and Title "B" in the packet,
      // Title becomes "A". The caption and description below follow the same rule.
      tags["Headline"] = tags["Title"] = orvandel::unescape_xml(*headline);
    } else if (const auto* title = find(xmp, "Title")) {
      tags["Title"] = orvandel::unescape_xml(*title);
    }
    if (const auto* caption = find(xmp, "Caption-Abstract")) {
      tags["Caption-Abstract"] = tags["Description"] = orvandel::unescape_xml(*caption);
    } else if (const auto* description = find(xmp, "Description")) {
      tags["Description"] = orvandel::unescape_xml(*description);
    }
    if (const auto* subject = find(xmp, "Subject")) {
      tags["Subject"] = tags["Keywords"] = split_subject(*subject, was_cut);
      // Set even when the split gave an empty list, so an XMP Subject without usable pieces still
      // keeps the library's keyword list out.
      have_subject = true;
    }
  }
  if (!have_subject && !metadata.keywords.empty()) {
    json keywords = json::array();
    for (const auto& keyword : metadata.keywords) {
      if (keywords.size() == kMaxMetadataKeywords) {
        was_cut = true;
        break;
      }
      keywords.push_back(orvandel::unescape_xml(keyword));
    }
    tags["Keywords"] = std::move(keywords);
  }
  if (const auto* comment = find(exif, "UserComment")) {
    tags["UserComment"] = *comment;
  } else if (const auto* escaped = find(xmp, "UserComment")) {
    std::string comment = unescape_comment(*escaped);
    // An XMP comment is only a fallback, taken when it starts with a brace or holds the marker
    // name; anything else is dropped. The EXIF comment above is taken unchecked and undecoded.
    if (looks_like_own_comment(comment)) tags["UserComment"] = std::move(comment);
  }
  if (!exif.empty()) {
    for (const char* name : {"Title", "Description", "Headline"})
      if (!tags.contains(name))
        if (const auto* value = find(exif, name)) tags[name] = *value;
    // Dimensions come only from EXIF and stay texts, as the map holds them.
    for (const char* name : {"ImageWidth", "ImageHeight"})
      if (const auto* value = find(exif, name)) tags[name] = *value;
  }
  bound_metadata(tags, was_cut);
  if (cut != nullptr) *cut = was_cut;
  // These two come from the path and are added after the bounds, so they are present for a record
  // without any fields and do not count as metadata bytes.
  tags["MIMEType"] = mime_type_of(path);
  const auto extension = path_extension(path);
  tags["FileType"] = extension ? to_upper_unicode(*extension) : std::string("UNKNOWN");
  return tags;
}

json read_metadata_blocking(const std::string& path, DiagnosticLines& lines) {
  lines.add("[DEBUG] read_metadata_from_file called for: " + path);
  std::optional<orvandel::ImageMetadata> metadata;
  try {
    metadata = orvandel::read_metadata(path);
  } catch (const orvandel::MetadataError&) {
    // An unreadable image gives a wholly empty object, without even MIMEType and FileType; only
    // the first diagnostic line has been added by then.
    return json::object();
  }
  lines.add("[DEBUG] read_tags succeeded");
  lines.add("[DEBUG] metadata.exif keys: " + quoted_names(metadata->exif));
  lines.add("[DEBUG] metadata.xmp keys: " + quoted_names(metadata->xmp));
  bool cut = false;
  json tags = tag_map_from_metadata(*metadata, path, &cut);
  if (cut)
    lines.add("[DEBUG] metadata of " + path + " cut to fit: texts of at most " +
              std::to_string(kMaxMetadataTextBytes) + " bytes, at most " + std::to_string(kMaxMetadataKeywords) +
              " keywords, " + std::to_string(kMaxMetadataBytes) + " bytes in all");
  return tags;
}

asio::awaitable<json> read_metadata_from_file(runtime::Runtime& runtime, std::string path) {
  DiagnosticLines lines;
  json tags;
  try {
    // The job reaches the path and the lines through this frame, which outlives it: the
    // runtime's job wrapper must only be handed trivially destructible captures.
    tags = co_await runtime.run_blocking(
        [owned = &path, out = &lines]() { return read_metadata_blocking(*owned, *out); });
  } catch (const std::exception& e) {
    // A MetadataError from the library's read already became an empty object inside the job, so
    // what arrives here is some other failure.
    throw MetadataBridgeError(std::string("Task join error: ") + e.what());
  }
  // Written only once the job has returned, when nothing else is adding lines; a job that throws
  // leaves its lines unwritten.
  lines.write_to(stderr);
  co_return tags;
}

orvandel::ImageMetadata metadata_write_record(const MetadataWriteRequest& request) {
  orvandel::ImageMetadata record = orvandel::new_image_metadata();
  // An empty value sets no field at all, so the record has nothing to say about it. Otherwise the
  // maps get one joined text, "sky,sea" for two keywords, and the record's own list keeps them
  // apart.
  if (!request.keywords.empty()) {
    const std::string joined = join(request.keywords);
    record.xmp["Subject"] = joined;
    record.xmp["Keywords"] = joined;
    record.iptc["Keywords"] = joined;
    record.keywords = request.keywords;
  }
  if (!request.title.empty()) {
    // Both names are written together because a read prefers Headline to Title; the two then carry
    // the same text. Caption-Abstract accompanies Description in XMP for the same reason.
    for (auto* map : {&record.xmp, &record.exif, &record.iptc}) {
      (*map)["Title"] = request.title;
      (*map)["Headline"] = request.title;
    }
  }
  if (!request.description.empty()) {
    record.xmp["Description"] = request.description;
    record.xmp["Caption-Abstract"] = request.description;
    record.exif["Description"] = request.description;
    record.iptc["Description"] = request.description;
  }
  if (!request.usercomment.empty()) {
    record.xmp["UserComment"] = request.usercomment;
    record.exif["UserComment"] = request.usercomment;
  }
  // The resolution is set on each record, even when the request's values are all empty.
  record.exif["XResolution"] = "350";
  record.exif["YResolution"] = "350";
  return record;
}

void write_metadata_blocking(const MetadataWriteRequest& request) {
  orvandel::write_metadata(request.path, metadata_write_record(request));
}

asio::awaitable<void> write_metadata_to_file(runtime::Runtime& runtime, std::string path, std::string title,
                                             std::string description, std::vector<std::string> keywords,
                                             std::string usercomment) {
  struct stat attributes {};
  // This check has to precede the moves below, since it and its message need the path. It runs
  // before the job is queued, and stat follows links, so a dangling link counts as not found.
  if (stat(path.c_str(), &attributes) != 0) throw MetadataBridgeError("File not found: " + path);

  const MetadataWriteRequest request{std::move(path), std::move(title), std::move(description), std::move(keywords),
                                     std::move(usercomment)};
  // A library error travels back as a value, not as an exception, which keeps its message distinct
  // from that of a job that failed to complete.
  std::optional<std::string> failure;
  try {
    // The request lives in this frame, which outlives the job (see the read above).
    failure = co_await runtime.run_blocking(
        [owned = &request]() -> std::optional<std::string> {
          try {
            write_metadata_blocking(*owned);
            return std::nullopt;
          } catch (const orvandel::MetadataError& e) {
            return orvandel::format_metadata_error(e);
          }
        });
  } catch (const std::exception& e) {
    throw MetadataBridgeError(std::string("Task join error: ") + e.what());
  }
  if (failure) throw MetadataBridgeError("Failed to write metadata: " + *failure);
}

}  // namespace qk::utils
