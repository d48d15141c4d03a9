// The XMP properties a write sets: which ones a record names, with what
// values, and their element text.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "orvandel/image_metadata.hpp"

namespace orvandel {

struct XmpName {
  std::string_view prefix;  // the customary prefix, used where none is bound yet
  std::string_view uri;
  std::string_view local;
};

namespace xmp_names {
inline constexpr std::string_view kDc = "http://purl.org/dc/elements/1.1/";
inline constexpr std::string_view kXmp = "http://ns.adobe.com/xap/1.0/";
inline constexpr std::string_view kPhotoshop = "http://ns.adobe.com/photoshop/1.0/";
inline constexpr std::string_view kTiff = "http://ns.adobe.com/tiff/1.0/";
inline constexpr std::string_view kExif = "http://ns.adobe.com/exif/1.0/";

inline constexpr XmpName kTitle{"dc", kDc, "title"};
inline constexpr XmpName kDescription{"dc", kDc, "description"};
inline constexpr XmpName kRights{"dc", kDc, "rights"};
inline constexpr XmpName kCreator{"dc", kDc, "creator"};
inline constexpr XmpName kSubject{"dc", kDc, "subject"};
inline constexpr XmpName kKeywords{"xmp", kXmp, "Keywords"};
inline constexpr XmpName kCreatorTool{"xmp", kXmp, "CreatorTool"};
inline constexpr XmpName kHeadline{"photoshop", kPhotoshop, "Headline"};
}  // namespace xmp_names

// The properties a read takes into the `xmp` map, and their short names,
// tried in this order.
struct ReadProperty {
  XmpName name;
  std::string_view short_name;
};
inline constexpr std::array<ReadProperty, 22> kReadProperties{{
    {{"xmp", xmp_names::kXmp, "CreateDate"}, "CreateDate"},
    {{"xmp", xmp_names::kXmp, "ModifyDate"}, "ModifyDate"},
    {{"xmp", xmp_names::kXmp, "CreatorTool"}, "CreatorTool"},
    {{"xmp", xmp_names::kXmp, "UserComment"}, "UserComment"},
    {{"dc", xmp_names::kDc, "title"}, "Title"},
    {{"dc", xmp_names::kDc, "description"}, "Description"},
    {{"dc", xmp_names::kDc, "rights"}, "Rights"},
    {{"photoshop", xmp_names::kPhotoshop, "Headline"}, "Headline"},
    {{"photoshop", xmp_names::kPhotoshop, "Caption"}, "Caption-Abstract"},
    {{"photoshop", xmp_names::kPhotoshop, "CaptionWriter"}, "CaptionWriter"},
    {{"photoshop", xmp_names::kPhotoshop, "City"}, "City"},
    {{"photoshop", xmp_names::kPhotoshop, "State"}, "State"},
    {{"photoshop", xmp_names::kPhotoshop, "Country"}, "Country"},
    {{"photoshop", xmp_names::kPhotoshop, "Credit"}, "Credit"},
    {{"photoshop", xmp_names::kPhotoshop, "Source"}, "Source"},
    {{"tiff", xmp_names::kTiff, "Make"}, "Make"},
    {{"tiff", xmp_names::kTiff, "Model"}, "Model"},
    {{"tiff", xmp_names::kTiff, "Orientation"}, "Orientation"},
    {{"exif", xmp_names::kExif, "ExposureTime"}, "ExposureTime"},
    {{"exif", xmp_names::kExif, "FNumber"}, "FNumber"},
    {{"exif", xmp_names::kExif, "ISOSpeedRating"}, "ISOSpeedRating"},
    {{"exif", xmp_names::kExif, "FocalLength"}, "FocalLength"},
}};

enum class XmpShape { LangAlt, Seq, Bag, Simple };

// One property a write sets, replacing it whole. Values are plain text: one
// value, or the items of a bag.
struct XmpEdit {
  XmpName name;
  XmpShape shape;
  std::vector<std::string> values;
};

// The properties a record names, each once, in a fixed order: the keyword
// list claims dc:subject first, then the `iptc` keys, then the `xmp` keys;
// the first key that names a property sets it.
std::vector<XmpEdit> xmp_edits(const ImageMetadata& record);

// The edit of `name` in `edits`, or nullptr.
const XmpEdit* find_edit(const std::vector<XmpEdit>& edits, const XmpName& name);

// The property element, written with the given prefixes for its namespace
// and for RDF (an empty prefix writes an unprefixed name).
std::string render_property(const XmpEdit& edit, std::string_view prefix, std::string_view rdf_prefix);

// Whether XML 1.0 allows the character in a document.
bool allowed_in_xml(char32_t c);

// Character data: invalid UTF-8 and characters XML does not allow become
// U+FFFD, then the five special characters are escaped.
std::string xml_text(std::string_view value);

}  // namespace orvandel
