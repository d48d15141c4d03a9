/*
 * Checks the table of brotli-compressed front-end files built into the program. Each entry is
 * decompressed and compared with its source under QK_FRONTEND_DIR, then lookups by key and the
 * refusal of damaged streams are tested.
 */
#include "platform/gtk/stored_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace qk::platform::gtk {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // A file that cannot be opened reads as empty, so a missing source shows up as a mismatch with
  // the decoded body.
  out << in.rdbuf();
  return out.str();
}

TEST(StoredFiles, EveryFileDecodesToItsSource) {
  // An empty table would let the loop below pass without checking anything.
  ASSERT_FALSE(stored_files().empty());
  for (const StoredFile& file : stored_files()) {
    ASSERT_EQ(file.key.front(), '/') << file.key;
    const auto body = decompress_brotli(file.compressed);
    ASSERT_TRUE(body) << file.key;
    // A key is normally the path below QK_FRONTEND_DIR, so /css/app.css is compared with
    // css/app.css there. jQuery is the exception: it is stored under an assets key but comes from
    // node_modules.
    const std::string source = file.key == "/assets/js/jquery.min.js"
                                   ? QK_FRONTEND_DIR "/node_modules/jquery/dist/jquery.min.js"
                                   : QK_FRONTEND_DIR + std::string(file.key);
    EXPECT_EQ(*body, read_file(source)) << file.key;
  }
}

TEST(StoredFiles, PageShellFilesArePresent) {
  for (const char* key : {"/index.html", "/index.js", "/css/app.css", "/js/backend-facade.js",
                          "/assets/js/jquery.min.js", "/assets/js/host-bridge-shim.js", "/assets/js/host-api.min.js",
                          "/package.json"})
    EXPECT_NE(find_stored_file(key), nullptr) << key;
  // Lookups match the whole key exactly: another case, a missing leading slash or jQuery's source
  // path finds nothing.
  EXPECT_EQ(find_stored_file("/package-lock.json"), nullptr);
  EXPECT_EQ(find_stored_file("/node_modules/jquery/dist/jquery.min.js"), nullptr);
  EXPECT_EQ(find_stored_file("/INDEX.HTML"), nullptr);
  EXPECT_EQ(find_stored_file("index.html"), nullptr);

  const auto jquery = decompress_brotli(find_stored_file("/assets/js/jquery.min.js")->compressed);
  EXPECT_NE(jquery->find("jQuery v3.7.1"), std::string::npos);
  EXPECT_EQ(decompress_brotli(find_stored_file("/assets/js/host-api.min.js")->compressed)->size(), 55u);
}

TEST(StoredFiles, DamagedStreamsAreRefused) {
  const StoredFile* page = find_stored_file("/index.html");
  ASSERT_NE(page, nullptr);
  // Copied so that the shortened and extended variants can be built without touching the table.
  const std::vector<std::uint8_t> whole(page->compressed.begin(), page->compressed.end());

  std::vector<std::uint8_t> truncated(whole.begin(), whole.end() - 4);
  EXPECT_FALSE(decompress_brotli(truncated));

  std::vector<std::uint8_t> trailing = whole;
  // The stream itself is complete here; one byte left over after its end is enough for a refusal.
  trailing.push_back(0x00);
  EXPECT_FALSE(decompress_brotli(trailing));

  const std::vector<std::uint8_t> garbage = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_FALSE(decompress_brotli(garbage));
  // No input at all is a refusal too, not an empty file.
  EXPECT_FALSE(decompress_brotli({}));
}

}  // namespace
}  // namespace qk::platform::gtk
