/*
 * Tests the reading of metadata from JPEG bytes and the rewriting of a file with new metadata, all
 * in memory. Files are assembled from segments, read through read_record and rewritten through
 * rebuild, and the result often goes back into read_record to show that a write can be read again.
 * Where the parsed record would not show a difference, count_of looks for duplicate or lost
 * segments and tail_from_sos compares everything from the scan on. Failures are checked by their
 * message text.
 */
#include <gtest/gtest.h>

#include "exif/exif_codec.hpp"
#include "image_builders.hpp"
#include "image_records.hpp"
#include "jpeg/jpeg_segments.hpp"
#include "metadata_update.hpp"
#include "orvandel/error.hpp"
#include "test_files.hpp"
#include "tiff_builder.hpp"
#include "xmp/xmp_packet.hpp"

namespace orvandel {
namespace {

using namespace testing;

// The title serves as a label that tells which of several packets a read picked.
std::string packet_with_title(const std::string& title) {
  ImageMetadata record;
  record.xmp["Title"] = title;
  return build_xmp_packet(record);
}

ImageMetadata read_record(const Bytes& file) {
  MemorySource source(file);
  return read_jpeg_record(source);
}

std::size_t count_of(const Bytes& haystack, std::string_view needle) {
  std::size_t count = 0;
  // The search resumes one byte after the start of a match, so overlapping matches count too: "aa"
  // occurs twice in "aaa".
  for (auto at = haystack.begin();
       (at = std::search(at, haystack.end(), needle.begin(), needle.end())) != haystack.end(); ++at) {
    ++count;
  }
  return count;
}

// Answers everything from SOS to the end of the file, trailing bytes included, or nothing if there
// is no SOS. Searching from the back passes over an FF DA that happens to occur in the metadata.
// The file must not be empty, since the start index is its size minus one.
Bytes tail_from_sos(const Bytes& file) {
  // The last FF DA is the scan's (the test scan's data holds none).
  for (std::size_t at = file.size() - 1; at > 0; --at) {
    if (file[at - 1] == 0xFF && file[at] == 0xDA) return Bytes(file.begin() + static_cast<long>(at) - 1, file.end());
  }
  return {};
}

TEST(JpegScan, FindsTheLastXmpAndExifSegmentsBeforeTheImageData) {
  const Bytes file = jpeg_file({jpeg_xmp_segment(packet_with_title("first")),
                                jpeg_exif_segment(encode_exif_block({{"Make", "A"}}, TiffByteOrder::BigEndian)),
                                jpeg_xmp_segment(packet_with_title("second")),
                                jpeg_exif_segment(encode_exif_block({{"Make", "B"}}, TiffByteOrder::BigEndian))});
  const ImageMetadata record = read_record(file);
  EXPECT_EQ(record.xmp.at("Title"), "second");
  EXPECT_EQ(record.exif.at("Make"), "B");
  // The file has no IPTC block; the reader also reports the XMP title among the IPTC fields.
  EXPECT_EQ(record.iptc.at("Title"), "second");
}

TEST(JpegScan, ErrorsAndQuietEnds) {
  EXPECT_EQ(error_text([] { read_record(Bytes{0xFF, 0xD9, 0, 0, 0, 0, 0, 0}); }),
            "[ERR101] Invalid JPEG format: Missing SOI marker");
  // A length counts its own two bytes, so 1 is impossible and raises an error, unlike a length
  // that merely runs past the end.
  EXPECT_EQ(error_text([] { read_record(Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01, 0, 0}); }),
            "[ERR101] Invalid JPEG format: Invalid segment length");
  // A segment running past the end ends the scan with what was found.
  Bytes cut = jpeg_file({jpeg_exif_segment(encode_exif_block({{"Make", "A"}}, TiffByteOrder::BigEndian))});
  // SOI, the segment header and the Exif signature take 12 bytes, which leaves 18 for the TIFF
  // block, too few for its header and one entry.
  cut.resize(30);
  EXPECT_EQ(read_record(cut).exif.count("Make"), 0u);
}

TEST(JpegScan, XmpPayloadOfOnlyTheHeaderIsAnEmptyPacket) {
  ImageMetadata record = read_record(jpeg_file({jpeg_xmp_segment(""), jpeg_xmp_segment("")}));
  EXPECT_TRUE(record.xmp.empty());
  // The closing zero belongs to the XMP signature and two zeros belong to the Exif one, so a
  // payload with nothing after its signature is still classified, while the bare letters "Exif"
  // are not enough.
  EXPECT_EQ(classify_app1(as_bytes(std::string(kXmpNamespace) + '\0')), App1Kind::Xmp);
  EXPECT_EQ(classify_app1(as_bytes(std::string("Exif\0\0", 6))), App1Kind::Exif);
  EXPECT_EQ(classify_app1(as_bytes("Exif")), App1Kind::Other);
}

TEST(JpegScan, ImageSize) {
  // From PixelXDimension/PixelYDimension over the frame header.
  const Bytes with_pixels = jpeg_file(
      {jpeg_exif_segment(encode_exif_block({{"PixelXDimension", "4000"}, {"PixelYDimension", "3000"}},
                                           TiffByteOrder::BigEndian))},
      640, 480);
  // The frame header says 640 by 480, so 4000 can only come from the Exif block.
  EXPECT_EQ(read_record(with_pixels).exif.at("ImageWidth"), "4000");
  EXPECT_EQ(read_record(with_pixels).exif.at("ImageHeight"), "3000");
  // From the frame header; a short frame header is passed over; fill bytes are skipped.
  const Bytes short_frame = jpeg_segment(0xC0, Bytes{8, 0, 1, 0});
  // The two loose FF bytes end up in front of the real frame header, which then reads FF FF FF C0.
  const Bytes plain = jpeg_file({short_frame, Bytes{0xFF, 0xFF}}, 4000, 3000);
  EXPECT_EQ(read_record(plain).exif.at("ImageWidth"), "4000");
  EXPECT_EQ(read_record(plain).exif.at("ImageHeight"), "3000");
  // Neither: no size.
  const Bytes none{0xFF, 0xD8, 0xFF, 0xDA, 0, 2, 0xFF, 0xD9};
  // SOS follows SOI directly, so the walk ends before it meets a frame header.
  EXPECT_FALSE(read_record(none).exif.contains("ImageWidth"));
}

// The tests below rely on these values: Title and Headline are both "T", which become two separate
// IPTC datasets, Subject repeats the keywords, and the resolution is a plain number that reads
// back as the fraction 350/1.
ImageMetadata bridge_like_record() {
  ImageMetadata record;
  record.keywords = {"sea", "日落"};
  record.xmp = {{"Title", "T"}, {"Headline", "T"}, {"Subject", "sea,日落"}};
  record.exif = {{"XResolution", "350"}, {"YResolution", "350"}, {"UserComment", "c"}, {"Title", "T"}};
  return record;
}

Bytes rebuild(const Bytes& file, const ImageMetadata& given) { return rewrite_image(ImageFormat::Jpeg, file, given); }

TEST(JpegRebuild, OneXmpSegmentAfterSoiAndTheImageDataUnchanged) {
  const Bytes app0 = jpeg_segment(0xE0, as_bytes("JFIF"));
  const Bytes file = jpeg_file({app0, jpeg_xmp_segment(packet_with_title("a")), jpeg_xmp_segment(packet_with_title("b"))});
  const Bytes out = rebuild(file, bridge_like_record());
  EXPECT_EQ(count_of(out, std::string(kXmpNamespace) + '\0'), 1u);
  // Offsets 2 and 3 come right behind SOI: the new segment goes in front of even the JFIF segment,
  // which followed SOI in the input.
  EXPECT_EQ(out[2], 0xFF);
  EXPECT_EQ(out[3], 0xE1);
  EXPECT_EQ(tail_from_sos(out), tail_from_sos(file));
  EXPECT_EQ(count_of(out, "JFIF"), 1u);
}

TEST(JpegRebuild, NewExifSegmentInFrontOfSosThenMergedInto) {
  const Bytes file = jpeg_file({});
  const Bytes once = rebuild(file, bridge_like_record());
  EXPECT_EQ(count_of(once, "Exif"), 1u);
  const std::string exif_then_sos = "Exif";
  const ImageMetadata first = read_record(once);
  EXPECT_EQ(first.exif.at("XResolution"), "350/1");
  // The record gives no width; 64 is the default frame width of jpeg_file.
  EXPECT_EQ(first.exif.at("ImageWidth"), "64");
  ImageMetadata again;
  // The second write names a single field, so the resolution checked below can only survive if the
  // old Exif block is merged into and not replaced.
  again.exif = {{"UserComment", "second"}};
  const Bytes twice = rebuild(once, again);
  EXPECT_EQ(count_of(twice, "Exif"), 1u);
  EXPECT_EQ(read_record(twice).exif.at("UserComment"), "second");
  EXPECT_EQ(read_record(twice).exif.at("XResolution"), "350/1");
}

TEST(JpegRebuild, MergesIntoTheFirstExifSegmentKeepingItsByteOrder) {
  const Bytes le = encode_exif_block({{"Make", "A"}}, TiffByteOrder::LittleEndian);
  const Bytes be = encode_exif_block({{"Make", "B"}}, TiffByteOrder::BigEndian);
  const Bytes out = rebuild(jpeg_file({jpeg_exif_segment(le), jpeg_exif_segment(be)}), bridge_like_record());
  EXPECT_EQ(count_of(out, std::string_view("Exif\0\0", 6)), 1u);
  const ImageMetadata record = read_record(out);
  // The first segment's entries are kept as they were; the second is dropped.
  EXPECT_EQ(record.exif.at("Make"), "A");
  EXPECT_EQ(record.exif.at("UserComment"), "c");
  // "II*" opens a little-endian TIFF block. Finding it shows that the merge kept the byte order of
  // the first segment, although the dropped one was big-endian.
  EXPECT_EQ(count_of(out, "II*"), 1u);
}

TEST(JpegRebuild, UntouchedExifSegmentIsCopiedAsItIs) {
  // The block is given bytes that look like SOI and EOI markers; the walk has to step over them by
  // the segment length.
  const Bytes block = camera_exif_block(TiffByteOrder::LittleEndian, 64, 48, Bytes{0xFF, 0xD8, 0xFF, 0xD9});
  const Bytes segment = jpeg_exif_segment(block);
  const Bytes out = rebuild(jpeg_file({segment}), ImageMetadata{});
  // An empty record asks for no Exif change, so the old segment must turn up unbroken, marker and
  // length included.
  EXPECT_NE(std::search(out.begin(), out.end(), segment.begin(), segment.end()), out.end());
}

TEST(JpegRebuild, Failures) {
  // "XX" is neither of the two TIFF byte orders. The length of 10 is given because the string
  // contains zeros.
  const Bytes bad_order = jpeg_file({jpeg_exif_segment(as_bytes(std::string_view("XX\0*\0\0\0\x08\0\0", 10)))});
  // A read puts up with the bad block, while a write that has to merge into it must fail.
  EXPECT_NO_THROW(read_record(bad_order));
  EXPECT_EQ(error_text([&] { rebuild(bad_order, bridge_like_record()); }),
            "[ERR201] Invalid EXIF data: Invalid TIFF header");

  // The walk cannot reach the image data: fail, never write a shortened file.
  Bytes truncated = jpeg_file({jpeg_segment(0xE2, Bytes(100, 1))});
  // The segment should run to offset 106, so the cut at 60 falls inside it.
  truncated.resize(60);
  EXPECT_EQ(error_text([&] { rebuild(truncated, ImageMetadata{}); }), "[ERR301] Marker not found: 0x00DA");
  // Nothing is cut short here: the APP0 segment is complete and EOI follows, but there is no SOS.
  const Bytes no_scan{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x41, 0x42, 0xFF, 0xD9};
  EXPECT_EQ(error_text([&] { rebuild(no_scan, bridge_like_record()); }), "[ERR301] Marker not found: 0x00DA");

  ImageMetadata huge;
  huge.xmp["Title"] = std::string(70000, 'x');
  // A segment has room for 65,533 bytes of payload, which the title exceeds by itself. Finding the
  // text at position 0 makes this a check of the beginning of the message only.
  EXPECT_EQ(error_text([&] { rebuild(jpeg_file({}), huge); }).rfind("[ERR302] Segment too large: ", 0), 0u);
  ImageMetadata huge_exif;
  // The comment alone is 67 bytes over the limit, so the same error must come from the Exif
  // segment.
  huge_exif.exif["UserComment"] = std::string(65600, 'x');
  EXPECT_EQ(error_text([&] { rebuild(jpeg_file({}), huge_exif); }).rfind("[ERR302] Segment too large: ", 0), 0u);
}

TEST(JpegRebuild, FillBytesBetweenMarkersKeepTheImage) {
  Bytes file{0xFF, 0xD8, 0xFF, 0xFF, 0xFF};
  // Its SOI and the FF of its first marker are skipped when it is appended, so the last FF already
  // in the file serves as that marker's FF and the two before it are fill bytes.
  const Bytes rest = jpeg_file({jpeg_segment(0xE2, as_bytes("ICC"))});
  file.insert(file.end(), rest.begin() + 3, rest.end());  // FF FF FF FF E2 ...
  ASSERT_EQ(read_record(file).exif.at("ImageWidth"), "64");
  const Bytes out = rebuild(file, bridge_like_record());
  EXPECT_EQ(tail_from_sos(out), tail_from_sos(file));
  EXPECT_EQ(count_of(out, "ICC"), 1u);
  EXPECT_EQ(read_record(out).xmp.at("Title"), "T");
}

TEST(JpegRebuild, MetadataBehindAFillByteIsReadAndKept) {
  // FF D8, one fill byte, then the XMP segment: the read must find the
  // packet that the rebuild replaces, or a write loses its fields.
  for (const Bytes& fill : {Bytes{0xFF}, Bytes{0xFF, 0xFF, 0xFF}}) {
    Bytes file{0xFF, 0xD8};
    file.insert(file.end(), fill.begin(), fill.end());
    const Bytes rest = jpeg_file({jpeg_xmp_segment(packet_with_title("old title"))});
    // Only SOI is skipped here, so the marker keeps its own FF and every byte of fill is extra.
    file.insert(file.end(), rest.begin() + 2, rest.end());
    const ImageMetadata existing = read_record(file);
    ASSERT_TRUE(existing.xmp.contains("Title")) << fill.size();
    EXPECT_EQ(existing.xmp.at("Title"), "old title");
    ImageMetadata keywords_only;
    // With no title in the new record, the old one can only come through if the rebuild carries
    // over the fields of the existing packet.
    keywords_only.keywords = {"k"};
    const Bytes out = rebuild(file, keywords_only);
    EXPECT_EQ(read_record(out).xmp.at("Title"), "old title");
  }
}

TEST(JpegRebuild, SegmentsAfterEoiAndSosAreCopiedByteForByte) {
  Bytes file = jpeg_file({});
  // The scan already ends with EOI, so this adds a second one and an XMP segment that a reader
  // must not pick up.
  const Bytes trailer = concat({Bytes{0xFF, 0xD9}, jpeg_xmp_segment(packet_with_title("after"))});
  file.insert(file.end(), trailer.begin(), trailer.end());
  const Bytes out = rebuild(file, bridge_like_record());
  EXPECT_EQ(tail_from_sos(out), tail_from_sos(file));
  // The title is the written one and not "after", so the read stops at the scan.
  EXPECT_EQ(read_record(out).xmp.at("Title"), "T");
}

// The resources of every Photoshop APP13 segment before the image data, joined.
Bytes photoshop_resources_of(const Bytes& file) {
  Bytes joined;
  // Starts behind SOI and needs four bytes for marker and length. The segments must follow each
  // other without fill bytes, because the byte after the FF is taken as the marker code.
  for (std::size_t at = 2; at + 4 <= file.size() && file[at] == 0xFF && file[at + 1] != 0xDA;) {
    const std::size_t length = static_cast<std::size_t>((file[at + 2] << 8) | file[at + 3]);
    // A length of 16 is the least that holds the length field itself and the 14-byte signature;
    // with exactly 16 the resources are empty.
    if (file[at + 1] == 0xED && length >= 16 && std::string_view(reinterpret_cast<const char*>(&file[at + 4]), 14) ==
                                                    std::string_view("Photoshop 3.0\0", 14)) {
      // Marker, length and signature take 2 + 2 + 14 = 18 bytes. The length is counted from behind
      // the marker, so the segment ends at offset 2 + length.
      joined.insert(joined.end(), file.begin() + static_cast<long>(at) + 18, file.begin() + static_cast<long>(at + 2 + length));
    }
    at += 2 + length;
  }
  return joined;
}

TEST(JpegRebuild, IptcInPhotoshopSegmentsFollowsTheWrite) {
  const Bytes iptc = concat({iptc_dataset(1, 90, "\x1B%G"), iptc_dataset(2, 25, "old"), iptc_dataset(2, 80, "By")});
  const Bytes thumbnail = photoshop_resource(0x0409, Bytes(40, 7));
  // Also an APP13 segment, but with another signature, so the rewrite has to copy it and not read
  // it as resources.
  const Bytes adobe = jpeg_segment(0xED, as_bytes("Adobe_CM"));
  const Bytes file = jpeg_file({jpeg_photoshop_segment(concat({photoshop_resource(0x0404, iptc), thumbnail})), adobe});
  // The record sets the title as object name and headline, and the keywords.
  const Bytes new_iptc = photoshop_resource(
      0x0404, concat({iptc_dataset(1, 90, "\x1B%G"), iptc_dataset(2, 5, "T"), iptc_dataset(2, 25, "sea"),
                      iptc_dataset(2, 25, "日落"), iptc_dataset(2, 80, "By"), iptc_dataset(2, 105, "T")}));
  const Bytes out = rebuild(file, bridge_like_record());
  // Comparing the joined resources covers the new block, the unchanged thumbnail and their order
  // in one step.
  EXPECT_EQ(photoshop_resources_of(out), concat({new_iptc, thumbnail}));
  EXPECT_EQ(count_of(out, "Adobe_CM"), 1u);
  EXPECT_EQ(tail_from_sos(out), tail_from_sos(file));

  // A write that sets none of its fields leaves the segment as it was.
  ImageMetadata comment_only;
  comment_only.xmp["UserComment"] = "c";
  const Bytes segment = jpeg_photoshop_segment(concat({photoshop_resource(0x0404, iptc), thumbnail}));
  const Bytes untouched = rebuild(file, comment_only);
  // The search includes marker and length, so the old segment must be there as a whole and not
  // just its resources.
  EXPECT_NE(std::search(untouched.begin(), untouched.end(), segment.begin(), segment.end()), untouched.end());

  // A file without IPTC gets none.
  EXPECT_EQ(count_of(rebuild(jpeg_file({}), bridge_like_record()), "Photoshop 3.0"), 0u);

  // Resources spread over two segments are read as one and written back in
  // as many segments as they need.
  const Bytes big = photoshop_resource(0x0409, Bytes(70000, 5));
  const Bytes resources = concat({photoshop_resource(0x0404, iptc), big});
  // The cut at 40,000 falls inside the large block, so the second segment starts in the middle of
  // its data and can only be understood once the two are joined.
  const Bytes split = jpeg_file({jpeg_photoshop_segment(ByteView(resources).first(40000)),
                                 jpeg_photoshop_segment(ByteView(resources).subspan(40000))});
  const Bytes rejoined = rebuild(split, bridge_like_record());
  // With the signature, a segment holds at most 65,519 bytes of resources, so a little over 70,000
  // need two.
  EXPECT_EQ(count_of(rejoined, "Photoshop 3.0"), 2u);
  EXPECT_EQ(photoshop_resources_of(rejoined), concat({new_iptc, big}));
}

}  // namespace
}  // namespace orvandel
