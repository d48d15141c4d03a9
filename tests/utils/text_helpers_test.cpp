/*
 * Checks the path and Unicode text helpers with literal inputs, mostly edge cases: odd dots and
 * slashes, broken UTF-8, unusual spaces and letters that change length.
 */
#include "utils/path_text.h"
#include "utils/unicode_text.h"

#include <gtest/gtest.h>

namespace qk::utils {
namespace {

// A leading dot alone starts no extension, so ".png" has none, while "a." has an empty one, which
// differs from nullopt. A trailing slash or "/." is passed over, and ".." is no file name.
TEST(PathText, FileNameAndExtensionFollowTheLastComponent) {
  struct Case {
    const char* path;
    std::optional<std::string_view> name;
    std::optional<std::string_view> extension;
  };
  for (const Case& c : {Case{"/p/a.jpg", "a.jpg", "jpg"}, Case{"/p/a.tar.png", "a.tar.png", "png"},
                        Case{"/p/.png", ".png", std::nullopt}, Case{"/p/..png", "..png", "png"},
                        Case{"/p/a.", "a.", ""}, Case{"/p/noext", "noext", std::nullopt},
                        Case{"/p/dir.d/", "dir.d", "d"}, Case{"/p/a.jpg/.", "a.jpg", "jpg"},
                        Case{"/p/..", std::nullopt, std::nullopt}, Case{"/", std::nullopt, std::nullopt},
                        Case{"", std::nullopt, std::nullopt}, Case{"a.JPG", "a.JPG", "JPG"}}) {
    EXPECT_EQ(path_file_name(c.path), c.name) << c.path;
    EXPECT_EQ(path_extension(c.path), c.extension) << c.path;
  }
}

TEST(UnicodeText, IllFormedBytesBecomeReplacementCharacters) {
  EXPECT_TRUE(is_valid_utf8("plain 中文 \xF0\x9F\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("a\xFF"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // a surrogate
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));      // an overlong form
  // The literal is split because a hex escape takes every hex digit that follows, and "b" would be
  // read as part of it.
  EXPECT_EQ(to_valid_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(to_valid_utf8("\xE4\xB8"), "\xEF\xBF\xBD");  // one cut-off character, one replacement
  EXPECT_EQ(to_valid_utf8("\xE4\xB8" "a"), "\xEF\xBF\xBD" "a");
  EXPECT_EQ(to_valid_utf8("中文"), "中文");
}

// Only the ends are trimmed; the space inside "a b" stays.
TEST(UnicodeText, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_unicode_space("\t a b \n"), "a b");
  EXPECT_EQ(trim_unicode_space("\u3000\u00A0词\u2003"), "词");
  EXPECT_EQ(trim_unicode_space(" \u200B "), "\u200B");  // zero width space is not white space
  EXPECT_EQ(trim_unicode_space("   "), "");
}

// Upper case can lengthen a text, as ß becomes SS. The ASCII version leaves Ä as it is.
TEST(UnicodeText, CaseMapping) {
  EXPECT_EQ(to_upper_unicode("jpeg"), "JPEG");
  EXPECT_EQ(to_upper_unicode("straße"), "STRASSE");
  EXPECT_EQ(to_lower_ascii("JPG Ä"), "jpg Ä");
}

}  // namespace
}  // namespace qk::utils
