/*
 * Checks the rewriting of IPTC data at three levels: the bare datasets, the changes derived from a
 * metadata record, and the Photoshop resources that wrap the datasets. Inputs and expected results
 * are both built with the image builders and compared byte for byte, so order and padding count as
 * much as the values. Data that cannot be parsed must give an empty optional, not a partial
 * result.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "image_builders.hpp"
#include "iptc/iptc_update.hpp"
#include "iptc/photoshop_resources.hpp"

namespace orvandel {
namespace {

using namespace testing;

Bytes d(std::uint8_t record, std::uint8_t number, std::string_view value) {
  return iptc_dataset(record, number, value);
}

// Dataset 1:90 names the character set; ESC % G stands for UTF-8.
const Bytes kUtf8 = d(1, 90, "\x1B%G");
// The explicit length of 2 is needed because the value starts with a zero byte, at which a plain C
// string would end.
const Bytes kVersion = d(2, 0, std::string_view("\0\4", 2));

IptcChanges keywords(std::vector<std::string> list) {
  IptcChanges changes;
  changes.keywords = std::move(list);
  return changes;
}

struct DatasetCase {
  const char* what;
  Bytes before;
  IptcChanges changes;
  Bytes after;
};

TEST(IptcUpdate, ReplacesTheMatchingDatasetsAndKeepsTheRest) {
  // In the Windows-1252 row, EB and 80 turn into ë and €, while the name that is already valid
  // UTF-8 and dataset 2:200 keep their bytes; the new marker goes behind 1:0, still in record 1.
  // In the last row, 80 02 is an extended length: the top bit is set and the rest says that two
  // bytes follow with the real length, 00 03.
  const std::vector<DatasetCase> cases{
      {"in place of the first old dataset of each number, the rest in order",
       concat({kUtf8, d(1, 0, std::string_view("\0\4", 2)), d(2, 5, "Old"), d(2, 25, "a"), d(2, 80, "By"),
               d(2, 25, "b"), d(2, 120, "Cap"), kVersion}),
       [] {
         // Both new keywords go where "a" stood and "b" disappears from behind the byline. The
         // version dataset stays last, so existing datasets are not sorted.
         IptcChanges c = keywords({"x", "y"});
         c.object_name = "T";
         c.caption = "C";
         return c;
       }(),
       concat({kUtf8, d(1, 0, std::string_view("\0\4", 2)), d(2, 5, "T"), d(2, 25, "x"), d(2, 25, "y"),
               d(2, 80, "By"), d(2, 120, "C"), kVersion})},
      {"numbers the data lacks go in number order",
       concat({kUtf8, kVersion, d(2, 80, "By"), d(2, 116, "(c)")}),
       [] {
         // The fields are set out of order on purpose: 2:5 and 2:25 must land between 2:0 and
         // 2:80, and 2:105 between 2:80 and 2:116.
         IptcChanges c = keywords({"k"});
         c.headline = "H";
         c.object_name = "T";
         return c;
       }(),
       concat({kUtf8, kVersion, d(2, 5, "T"), d(2, 25, "k"), d(2, 80, "By"), d(2, 105, "H"), d(2, 116, "(c)")})},
      {"data without an application record gets its version first", kUtf8, keywords({"k"}),
       concat({kUtf8, kVersion, d(2, 25, "k")})},
      {"empty values write no dataset",
       concat({kUtf8, d(2, 5, "Old"), d(2, 25, "a")}),
       [] {
         // The empty object name removes "Old" and the empty keyword is skipped. No version
         // dataset is added, because the input already has datasets of record 2.
         IptcChanges c = keywords({"", "k"});
         c.object_name = "";
         return c;
       }(),
       concat({kUtf8, d(2, 25, "k")})},
      {"ASCII text leaves unmarked data as it is", concat({d(2, 80, "M\xFCller"), d(2, 25, "old")}),
       keywords({"new"}), concat({d(2, 80, "M\xFCller"), d(2, 25, "new")})},
      {"other text marks the data as UTF-8 and converts texts from Windows-1252",
       concat({d(1, 0, std::string_view("\0\4", 2)), d(2, 80, "Zo\xEB \x80"), d(2, 90, "Mu\xCC\x88nchen"),
               d(2, 200, std::string_view("\0\xE9", 2))}),
       keywords({"日落"}),
       concat({d(1, 0, std::string_view("\0\4", 2)), kUtf8, d(2, 25, "日落"), d(2, 80, "Zoë €"),
               d(2, 90, "Mu\xCC\x88nchen"), d(2, 200, std::string_view("\0\xE9", 2))})},
      {"a marker of another encoding is replaced", concat({d(1, 90, "\x1B-A"), d(2, 80, "\xE9")}),
       [] {
         // ESC - A declares Latin-1, where E9 is é, so the old byline becomes the two bytes C3 A9
         // once the marker says UTF-8.
         IptcChanges c;
         c.object_name = "é";
         return c;
       }(),
       concat({kUtf8, d(2, 5, "é"), d(2, 80, "é")})},
      {"values cut at a character boundary to their limits", kUtf8,
       [] {
         // The limit is 64 bytes, not characters: 63 letters and a three-byte character make 66,
         // and a cut at 64 would split the character, so it is dropped whole and 63 bytes remain.
         IptcChanges c = keywords({std::string(63, 'a') + "日"});
         c.object_name = std::string(70, 'x');
         std::string caption;
         // Each é takes two bytes, so 1001 of them make 2002 bytes and the limit of 2000 leaves
         // 1000.
         for (int i = 0; i < 1001; ++i) caption += "é";
         c.caption = caption;
         return c;
       }(),
       [] {
         std::string caption;
         for (int i = 0; i < 1000; ++i) caption += "é";
         return concat({kUtf8, kVersion, d(2, 5, std::string(64, 'x')), d(2, 25, std::string(63, 'a')),
                        d(2, 120, caption)});
       }()},
      {"padding after the datasets and extended lengths are kept",
       concat({kUtf8, Bytes{0x1C, 2, 202, 0x80, 0x02, 0x00, 0x03, 1, 2, 3}, d(2, 25, "a"), Bytes{0, 0, 0}}),
       keywords({"b"}),
       concat({kUtf8, Bytes{0x1C, 2, 202, 0x80, 0x02, 0x00, 0x03, 1, 2, 3}, d(2, 25, "b"), Bytes{0, 0, 0}})},
  };
  for (const DatasetCase& c : cases) {
    const std::optional<Bytes> updated = update_iptc_data(c.before, c.changes);
    ASSERT_TRUE(updated) << c.what;
    EXPECT_EQ(*updated, c.after) << c.what;
  }
  Bytes cut = concat({kUtf8, d(2, 25, "abc")});
  // The last dataset now announces three bytes and has two.
  cut.pop_back();
  EXPECT_FALSE(update_iptc_data(cut, keywords({"k"})));
}

TEST(IptcUpdate, ChangesFollowTheXmpPropertiesAWriteSets) {
  ImageMetadata record;
  record.keywords = {"a", "b"};
  record.iptc = {{"Title", "T"}, {"Description", "D"}};
  record.xmp = {{"Headline", "H"}, {"UserComment", "c"}};
  // The record's Title becomes the object name and its Description the caption, so the test covers
  // the path through xmp_edits as well as the mapping itself.
  const IptcChanges changes = iptc_changes(xmp_edits(record));
  EXPECT_EQ(changes.keywords, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(changes.object_name, "T");
  EXPECT_EQ(changes.caption, "D");
  EXPECT_EQ(changes.headline, "H");
  // UserComment has no IPTC counterpart, so the changes are empty.
  EXPECT_TRUE(iptc_changes(xmp_edits(ImageMetadata{{}, {}, {}, {{"UserComment", "c"}}})).empty());
}

Bytes md5(const Bytes& bytes) {
  Bytes digest(16);
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_md5(), nullptr);
  return digest;
}

TEST(IptcUpdate, PhotoshopResourcesKeepTheirOtherBlocksAndFixTheDigest) {
  const Bytes old_iptc = concat({kUtf8, d(2, 25, "old"), d(2, 80, "By")});
  const Bytes new_iptc = concat({kUtf8, d(2, 25, "new"), d(2, 80, "By")});
  const Bytes resolution = photoshop_resource(0x03ED, Bytes(16, 1));
  // A name of five letters and three bytes of data cover both padding rules of a block that must
  // be carried over.
  const Bytes odd = photoshop_resource(0x0409, as_bytes("odd"), "thumb");
  // These bytes do not start a resource block; they must still follow the last block in the
  // output.
  const Bytes junk{0, 0, 7};
  // A digest that matched the old data is recomputed; a stale one is removed.
  const std::optional<Bytes> matched = update_photoshop_iptc(
      concat({resolution, photoshop_resource(0x0404, old_iptc), odd, photoshop_resource(0x0425, md5(old_iptc)), junk}),
      keywords({"new"}));
  ASSERT_TRUE(matched);
  // The digest covers the datasets alone, without the resource header or the padding byte.
  EXPECT_EQ(*matched, concat({resolution, photoshop_resource(0x0404, new_iptc), odd,
                              photoshop_resource(0x0425, md5(new_iptc)), junk}));
  // Here the digest comes before the IPTC block, so whether it is stale depends on data further
  // on.
  const std::optional<Bytes> stale = update_photoshop_iptc(
      concat({photoshop_resource(0x0425, Bytes(16, 9)), photoshop_resource(0x0404, old_iptc), odd}),
      keywords({"new"}));
  ASSERT_TRUE(stale);
  EXPECT_EQ(*stale, concat({photoshop_resource(0x0404, new_iptc), odd}));

  // No IPTC block, a block cut short, IPTC that cannot be read: left alone.
  EXPECT_FALSE(update_photoshop_iptc(concat({resolution, odd}), keywords({"k"})));
  Bytes cut = concat({resolution, photoshop_resource(0x0404, old_iptc)});
  // The datasets take 23 bytes plus one of padding; cutting four leaves 20 of the 23 that the
  // block announces.
  cut.resize(cut.size() - 4);
  EXPECT_FALSE(update_photoshop_iptc(cut, keywords({"k"})));
  // The block itself is complete, but its dataset announces nine bytes and holds one.
  EXPECT_FALSE(update_photoshop_iptc(photoshop_resource(0x0404, Bytes{0x1C, 2, 25, 0, 9, 'a'}), keywords({"k"})));
}

}  // namespace
}  // namespace orvandel
