/*
 * Checks where the token file lies, which bytes it holds and how it is replaced on disk.
 * write_token_file combines the token with a repeating key and puts the result at a path,
 * xor_with_key turns the stored bytes back, and token_file_path picks the path from the app's data
 * folder or from environment variables. The file tests work in temporary folders. The path test
 * changes the environment of the whole process, so it does that through a scope object that puts
 * the old values back.
 */
#include "services/account/account_settings.h"
#include "services/account/token_file.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qk::services::account {
namespace {

// Reads in binary mode, since the stored bytes can take values that are not text.
std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

TEST(TokenFile, TheBuiltInKeyIsFortyOneLowercaseCharacters) {
  const std::string key = kTokenFileKey;
  EXPECT_EQ(key.size(), 41u);
  for (char c : key) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') << c;
}

TEST(TokenFile, BytesAreTheTokenCombinedWithTheRepeatingKey) {
  const std::string key = kTokenFileKey;
  test::TempFolder folder;
  const std::string path = folder.file("token.enc");
  // The lengths surround the key's 41 characters: 41 uses the key once, 42 makes byte 41 meet
  // key[0] again, and 100 goes round twice and then takes 18 more characters.
  const std::string tokens[] = {"", "a", std::string(41, 'x'), std::string(42, 'y'), "日本語トークン-ü", std::string(100, '\x01')};
  for (const auto& token : tokens) {
    SCOPED_TRACE(token.size());
    write_token_file(path, token, key);
    const std::string stored = bytes_of(path);
    // The file has no header or terminator, so an empty token gives an empty file. The assertion
    // stops the test before the loop could index past a shorter result.
    ASSERT_EQ(stored.size(), token.size());
    for (std::size_t i = 0; i < token.size(); ++i)
      ASSERT_EQ(static_cast<unsigned char>(stored[i]),
                static_cast<unsigned char>(token[i] ^ key[i % key.size()])) << "byte " << i;
    // Combining twice with the same key byte gives back the original byte, so one function serves
    // both directions.
    EXPECT_EQ(xor_with_key(stored, key), token);
  }
}

TEST(TokenFile, IsPrivateAndReplacedWholeWithoutFollowingALink) {
  test::TempFolder folder;
  const std::string nested = folder.file("a/b");
  const std::string path = nested + "/token.enc";
  // Neither folder level exists yet; the write has to create both.
  write_token_file(path, "long-token-text", kTokenFileKey);
  write_token_file(path, "short", kTokenFileKey);
  // The first token has 15 bytes and the second 5. A write over the old bytes without shortening
  // the file would leave 10 of them at the end.
  EXPECT_EQ(bytes_of(path).size(), 5u);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file-type bits that st_mode also carries, leaving read and write for the
  // owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(nested.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // No temporary file stays beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(nested), {}), 1);

  // A link planted at the path is replaced; the file it pointed at is not written.
  const std::string victim = folder.write("victim", "keep me");
  std::filesystem::remove(path);
  std::filesystem::create_symlink(victim, path);
  write_token_file(path, "t", kTokenFileKey);
  EXPECT_EQ(bytes_of(victim), "keep me");
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  EXPECT_EQ(xor_with_key(bytes_of(path), kTokenFileKey), "t");
}

TEST(TokenFile, FailuresCarryTheirTexts) {
  test::TempFolder folder;
  const std::string blocker = folder.write("file", "x");
  try {
    write_token_file(blocker + "/sub/token.enc", "t", kTokenFileKey);
    // Reached when the write returns without throwing. The try block is used instead of
    // EXPECT_THROW because the text of the exception is checked too.
    ADD_FAILURE();
  } catch (const TokenStoreError& e) {
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the text open.
    EXPECT_EQ(std::string(e.what()).rfind("Failed to create directory: ", 0), 0u) << e.what();
  }
  // Removing a token file that is not there counts as success.
  EXPECT_NO_THROW(remove_token_file(folder.file("missing")));
}

TEST(TokenFile, BytesThatAreNotUtf8AreStoredAsGiven) {
  test::TempFolder folder;
  const std::string path = folder.file("token.enc");
  // The literal is split because b is a hex digit and would otherwise be read as part of the \xff
  // escape.
  write_token_file(path, std::string("a\xff" "b", 3), kTokenFileKey);
  EXPECT_EQ(xor_with_key(bytes_of(path), kTokenFileKey), std::string("a\xff" "b", 3));
}

// Sets environment variables for one scope and restores them afterwards.
class EnvironmentScope {
 public:
  // Saves and unsets all three names before setting the given ones, so a variable the case leaves
  // out is really absent and not inherited from the machine running the tests.
  explicit EnvironmentScope(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const char* name : {"APPDATA", "USERPROFILE", "HOME"}) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      ::unsetenv(name);
    }
    for (const auto& [name, value] : values) ::setenv(name, value, 1);
  }
  // A variable that was unset before is unset again, since setting it to empty text would be a
  // different state.
  ~EnvironmentScope() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

 private:
  // Owns copies of the texts, because a pointer from getenv may stop being valid once the
  // environment changes.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// An app handle with a fixed answer for the data folder. It hands out no store, which is enough
// for finding a path.
class FixedFolder : public platform::AppHandle {
 public:
  explicit FixedFolder(std::optional<std::filesystem::path> folder) : folder_(std::move(folder)) {}
  std::optional<std::filesystem::path> data_folder() const override { return folder_; }
  std::shared_ptr<platform::KeyValueStore> store(const std::string&) override { return nullptr; }

 private:
  std::optional<std::filesystem::path> folder_;
};

TEST(TokenFile, PathFromTheDataFolderElseTheEnvironmentComputedOnEveryCall) {
  struct Case {
    const char* name;
    std::optional<std::filesystem::path> data_folder;
    std::initializer_list<std::pair<const char*, const char*>> environment;
    std::optional<std::string> path;
  };
  // A given data folder is used as it is, and HOME is then not looked at. In the USERPROFILE case
  // the trailing slash of /up/ must not show up doubled in the result.
  const Case cases[] = {
      {"data folder", "/data/com.quarvelin.tallowmere", {{"HOME", "/home/u"}},
       "/data/com.quarvelin.tallowmere/token.enc"},
      {"APPDATA first", std::nullopt, {{"APPDATA", "/ad"}, {"USERPROFILE", "/up"}, {"HOME", "/home/u"}},
       "/ad/quarvelin/token.enc"},
      {"USERPROFILE next", std::nullopt, {{"USERPROFILE", "/up/"}, {"HOME", "/home/u"}},
       "/up/AppData/Roaming/quarvelin/token.enc"},
      {"HOME last", std::nullopt, {{"HOME", "/home/u"}}, "/home/u/.quarvelin/token.enc"},
      {"not UTF-8 counts as unset", std::nullopt, {{"APPDATA", "/\xff"}, {"HOME", "/h"}}, "/h/.quarvelin/token.enc"},
      {"nothing", std::nullopt, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvironmentScope scope(c.environment);
    FixedFolder app(c.data_folder);
    EXPECT_EQ(token_file_path(&app), c.path);
  }
  // Lives until the end of the test, so it also undoes the direct change to HOME below. With no
  // app handle the lookup goes straight to the environment, and the second result shows that the
  // first was not cached.
  EnvironmentScope first({{"HOME", "/one"}});
  EXPECT_EQ(token_file_path(nullptr), "/one/.quarvelin/token.enc");
  ::setenv("HOME", "/two", 1);
  EXPECT_EQ(token_file_path(nullptr), "/two/.quarvelin/token.enc");
}

}  // namespace
}  // namespace qk::services::account
