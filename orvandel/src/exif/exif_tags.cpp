/*
 * Maps between field names and EXIF tag numbers through one constant table, searched from front to
 * back in both directions. On a write, encode_exif_block looks a row up by name, its directory
 * picks the IFD the entry goes into, and its encoding tells encode_entry how to turn the text into
 * bytes. On a read, IfdReader goes the other way, from the tag number to the name it files the
 * value under. Tag 34855 is the one number with two rows, so the two directions are not exact
 * inverses.
 */
#include "exif/exif_tags.hpp"

#include <array>

namespace orvandel {
namespace {

using D = ExifDirectory;
using E = ExifEncoding;

// XResolution and YResolution are RATIONAL, the type EXIF prescribes for them.
constexpr std::array<ExifTag, 78> kTags{{
    {"ImageWidth", 256, D::Ifd0, E::Long},
    {"ImageHeight", 257, D::Ifd0, E::Long},
    {"BitsPerSample", 258, D::Ifd0, E::Ascii},
    {"Compression", 259, D::Ifd0, E::Ascii},
    {"PhotometricInterpretation", 262, D::Ifd0, E::Ascii},
    {"Make", 271, D::Ifd0, E::Ascii},
    {"Model", 272, D::Ifd0, E::Ascii},
    {"Orientation", 274, D::Ifd0, E::Short},
    {"XResolution", 282, D::Ifd0, E::Rational},
    {"YResolution", 283, D::Ifd0, E::Rational},
    {"ResolutionUnit", 296, D::Ifd0, E::Short},
    {"Software", 305, D::Ifd0, E::Ascii},
    {"DateTime", 306, D::Ifd0, E::Ascii},
    {"Artist", 315, D::Ifd0, E::Ascii},
    {"WhitePoint", 318, D::Ifd0, E::Ascii},
    {"PrimaryChromaticities", 319, D::Ifd0, E::Ascii},
    {"YCbCrCoefficients", 529, D::Ifd0, E::Ascii},
    {"YCbCrSubSampling", 530, D::Ifd0, E::Ascii},
    {"YCbCrPositioning", 531, D::Ifd0, E::Ascii},
    {"ReferenceBlackWhite", 532, D::Ifd0, E::Ascii},
    {"Copyright", 33432, D::Ifd0, E::Ascii},
    {"ExposureTime", 33434, D::ExifIfd, E::Rational},
    {"FNumber", 33437, D::ExifIfd, E::Rational},
    {"ExposureProgram", 34850, D::ExifIfd, E::Short},
    {"SpectralSensitivity", 34852, D::ExifIfd, E::Ascii},
    {"ISOSpeedRatings", 34855, D::ExifIfd, E::Short},
    {"ISO", 34855, D::ExifIfd, E::Short},
    {"OECF", 34856, D::ExifIfd, E::Ascii},
    {"ExifVersion", 36864, D::ExifIfd, E::Undefined},
    {"DateTimeOriginal", 36867, D::ExifIfd, E::Ascii},
    {"DateTimeDigitized", 36868, D::ExifIfd, E::Ascii},
    {"ComponentsConfiguration", 37121, D::ExifIfd, E::Ascii},
    {"CompressedBitsPerPixel", 37122, D::ExifIfd, E::Ascii},
    {"ShutterSpeedValue", 37377, D::ExifIfd, E::Ascii},
    {"ApertureValue", 37378, D::ExifIfd, E::Ascii},
    {"BrightnessValue", 37379, D::ExifIfd, E::Ascii},
    {"ExposureBiasValue", 37380, D::ExifIfd, E::Ascii},
    {"MaxApertureValue", 37381, D::ExifIfd, E::Ascii},
    {"SubjectDistance", 37382, D::ExifIfd, E::Ascii},
    {"MeteringMode", 37383, D::ExifIfd, E::Short},
    {"LightSource", 37384, D::ExifIfd, E::Short},
    {"Flash", 37385, D::ExifIfd, E::Short},
    {"FocalLength", 37386, D::ExifIfd, E::Rational},
    {"SubjectArea", 37396, D::ExifIfd, E::Ascii},
    {"MakerNote", 37500, D::ExifIfd, E::Ascii},
    {"UserComment", 37510, D::ExifIfd, E::UserComment},
    {"SubsecTime", 37520, D::ExifIfd, E::Ascii},
    {"SubsecTimeOriginal", 37521, D::ExifIfd, E::Ascii},
    {"SubsecTimeDigitized", 37522, D::ExifIfd, E::Ascii},
    {"FlashpixVersion", 40960, D::ExifIfd, E::Undefined},
    {"ColorSpace", 40961, D::ExifIfd, E::Short},
    {"PixelXDimension", 40962, D::ExifIfd, E::Ascii},
    {"PixelYDimension", 40963, D::ExifIfd, E::Ascii},
    {"RelatedSoundFile", 40964, D::ExifIfd, E::Ascii},
    {"FlashEnergy", 41483, D::ExifIfd, E::Ascii},
    {"SpatialFrequencyResponse", 41484, D::ExifIfd, E::Ascii},
    {"FocalPlaneXResolution", 41486, D::ExifIfd, E::Ascii},
    {"FocalPlaneYResolution", 41487, D::ExifIfd, E::Ascii},
    {"FocalPlaneResolutionUnit", 41488, D::ExifIfd, E::Ascii},
    {"SubjectLocation", 41492, D::ExifIfd, E::Ascii},
    {"ExposureIndex", 41493, D::ExifIfd, E::Ascii},
    {"SensingMethod", 41495, D::ExifIfd, E::Ascii},
    {"FileSource", 41728, D::ExifIfd, E::Ascii},
    {"SceneType", 41729, D::ExifIfd, E::Ascii},
    {"CFAPattern", 41730, D::ExifIfd, E::Ascii},
    {"CustomRendered", 41985, D::ExifIfd, E::Short},
    {"ExposureMode", 41986, D::ExifIfd, E::Short},
    {"WhiteBalance", 41987, D::ExifIfd, E::Short},
    {"DigitalZoomRatio", 41988, D::ExifIfd, E::Ascii},
    {"FocalLengthIn35mmFilm", 41989, D::ExifIfd, E::Short},
    {"SceneCaptureType", 41990, D::ExifIfd, E::Short},
    {"GainControl", 41991, D::ExifIfd, E::Short},
    {"Contrast", 41992, D::ExifIfd, E::Short},
    {"Saturation", 41993, D::ExifIfd, E::Short},
    {"Sharpness", 41994, D::ExifIfd, E::Short},
    {"DeviceSettingDescription", 41995, D::ExifIfd, E::Ascii},
    {"SubjectDistanceRange", 41996, D::ExifIfd, E::Short},
    {"ImageUniqueID", 42016, D::ExifIfd, E::Ascii},
}};

}  // namespace

// The match is exact and case-sensitive. The returned pointer refers to the constant table, so it
// stays valid for the whole run and must not be freed.
const ExifTag* find_tag_by_name(std::string_view name) {
  for (const ExifTag& row : kTags) {
    // Both names of tag 34855 are found here: "ISO" and "ISOSpeedRatings" give different rows with
    // the same number, directory and encoding, so either name writes the same bytes.
    if (row.name == name) return &row;
  }
  // encode_exif_block takes a null row as a field EXIF has no place for and leaves it out of the
  // block.
  return nullptr;
}

// The view points at a string literal in the table, so a caller may keep it without copying.
std::optional<std::string_view> tag_name(std::uint16_t tag) {
  for (const ExifTag& row : kTags) {
    // The alias is passed over so that a tag has one name on reading: 34855 comes back as
    // "ISOSpeedRatings" even if it was written as "ISO". The test on the name keeps this true
    // whatever the order of the two rows.
    if (row.tag == tag && row.name != "ISO") return row.name;
  }
  // A number without a row, such as 34853, ends here; the reader then files the value under
  // "Unknown", a key all such tags share.
  return std::nullopt;
}

}  // namespace orvandel
