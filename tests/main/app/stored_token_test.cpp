/*
 * Checks where a stored token comes from: an optional credential-store result first, then a file
 * whose bytes are XORed with a key. The table-driven test builds the file on disk, runs
 * load_stored_token with output captured, then compares the outcome and the exact log lines. The
 * later tests call read_token_file directly, for a missing path, a folder, and odd or oversized
 * files. Those last ones run in a child process, so a hang or memory growth stays out of the test
 * runner and comes back as an exit code and a peak figure.
 */
#include "main/app/stored_token.h"
#include "support/child_run.h"
#include "support/run_tool.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

namespace qk::app {
namespace {

constexpr std::string_view kKey = "lantern_meadow_copper_river_seven_quietly";  // 41 characters

// XOR with the same key undoes itself, so this one function makes the file content that the code
// under test turns back into the token. The key repeats: with 41 key characters, token byte 41
// pairs with key byte 0 again. The length does not change, and an empty token gives an empty file.
std::string xored(std::string_view token) {
  std::string bytes(token);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] ^= kKey[i % kKey.size()];
  return bytes;
}

enum class File { Missing, Present, Unreadable };

struct LoadCase {
  const char* what;
  bool use_store;
  // Reaches the code under test only when use_store is true; otherwise std::nullopt is passed in
  // its place.
  SecretRead secret;
  File file;
  std::string file_token;  // what the file holds, before the XOR (raw bytes for `raw`)
  bool raw;                // the file holds file_token as it is
  TokenOutcome::Kind kind;
  // Errors are compared by prefix, so a case can leave out the detail after "Failed to read token:
  // ". Tokens and the None outcome are compared whole.
  std::string expected;    // the token, or the error text's start
  // The full output in order: a missing, extra or swapped line fails the case. The newline after
  // each line is added by the test.
  std::vector<std::string> lines;  // {path} stands for the quoted path
};

class LoadStoredToken : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadStoredToken, TakesTheStoreFirstThenTheFileAndNeverPrintsTheToken) {
  const auto& c = GetParam();
  // Mode 0 does not stop root from opening a file, so the expected "Permission denied" would not
  // appear.
  if (c.file == File::Unreadable && ::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  test::TempFolder folder;
  // The folder name contains double quotes on purpose, so the test also covers how a quoted path
  // is escaped in the log lines.
  const std::string path = (folder.path() / "dir \"q\"" / "token.enc").string();
  // The folder exists in every case, so File::Missing means a missing file, not a missing parent
  // folder.
  std::filesystem::create_directories(folder.path() / "dir \"q\"");
  if (c.file != File::Missing) test::write_file_bytes(path, c.raw ? c.file_token : xored(c.file_token));
  // Must come after the write, which needs the file to be writable.
  if (c.file == File::Unreadable) ::chmod(path.c_str(), 0);
  // Capture starts after the set-up and ends before the first expectation, so it holds just what
  // load_stored_token prints.
  testing::internal::CaptureStdout();
  const auto outcome = load_stored_token(c.use_store ? std::optional(c.secret) : std::nullopt, path, kKey);
  const std::string printed = testing::internal::GetCapturedStdout();

  EXPECT_EQ(outcome.kind, c.kind);
  if (c.kind == TokenOutcome::Kind::Error)
    EXPECT_TRUE(outcome.text.starts_with(c.expected)) << outcome.text;
  else
    EXPECT_EQ(outcome.text, c.expected);
  std::string expected_lines;
  // Taken by value because the placeholder is replaced in place and the case itself is const.
  for (std::string line : c.lines) {
    // 6 is the length of "{path}", and the first occurrence in a line is the one replaced. The
    // replacement spells the folder as dir \"q\", with backslashes, inside an outer pair of
    // quotes.
    if (const auto at = line.find("{path}"); at != std::string::npos)
      line.replace(at, 6, "\"" + (folder.path() / "dir \\\"q\\\"" / "token.enc").string() + "\"");
    expected_lines += line + "\n";
  }
  EXPECT_EQ(printed, expected_lines);
  // An empty token has to be left out: searching for "" succeeds at position 0 in any string, so
  // the check would fail with nothing leaked.
  if (!c.expected.empty() && c.kind == TokenOutcome::Kind::Token) {
    EXPECT_EQ(printed.find(c.expected), std::string::npos) << "a line carries the token";
  }
}

using K = TokenOutcome::Kind;
// Also fills the secret field of the cases with use_store false, where it is not read.
const SecretRead kNoEntry{SecretRead::Kind::NoEntry, ""};

// The lengths in the log lines count bytes of the decoded token, not characters: "file-token-22"
// is 13, and the UTF-8 token is 1 + 2 + 1 + 3 = 7. The long token is 45 + 4 = 49 bytes, so bytes
// 41 to 48 use key bytes 0 to 7 a second time. An empty secret or an empty file is still a token,
// not None. In the two error cases the output stops after the "Looking for token" line.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadStoredToken,
    ::testing::Values(
        LoadCase{"nothing anywhere", true, kNoEntry, File::Missing, "", false, K::None, "",
                 {"[DEBUG] Looking for token at: {path}", "[DEBUG] Token file not found"}},
        LoadCase{"store entry wins over the file", true, {SecretRead::Kind::Secret, "store-token-1"}, File::Present,
                 "file-token", false, K::Token, "store-token-1", {"[DEBUG] Token loaded from system keyring"}},
        LoadCase{"empty secret is a token", true, {SecretRead::Kind::Secret, ""}, File::Missing, "", false, K::Token,
                 "", {"[DEBUG] Token loaded from system keyring"}},
        LoadCase{"store unusable, file read", false, kNoEntry, File::Present, "file-token-22", false, K::Token,
                 "file-token-22",
                 {"[DEBUG] Looking for token at: {path}", "[DEBUG] Token loaded from file (decrypted), length: 13"}},
        LoadCase{"no entry, file read", true, kNoEntry, File::Present, "file-token-22", false, K::Token,
                 "file-token-22",
                 {"[DEBUG] Looking for token at: {path}", "[DEBUG] Token loaded from file (decrypted), length: 13"}},
        LoadCase{"entry cannot be built", true, {SecretRead::Kind::EntryFailed, "no secret service"}, File::Missing,
                 "", false, K::None, "",
                 {"[WARN] Failed to create keyring entry: no secret service, trying file",
                  "[DEBUG] Looking for token at: {path}", "[DEBUG] Token file not found"}},
        LoadCase{"entry read fails", true, {SecretRead::Kind::ReadFailed, "locked collection"}, File::Present,
                 "file-token-22", false, K::Token, "file-token-22",
                 {"[WARN] Failed to read from keyring: locked collection, trying file",
                  "[DEBUG] Looking for token at: {path}", "[DEBUG] Token loaded from file (decrypted), length: 13"}},
        LoadCase{"empty file", false, kNoEntry, File::Present, "", false, K::Token, "",
                 {"[DEBUG] Looking for token at: {path}", "[DEBUG] Token loaded from file (decrypted), length: 0"}},
        LoadCase{"UTF-8 token keeps its characters", false, kNoEntry, File::Present, "t\xc3\xa9-\xe4\xbb\xa4", false,
                 K::Token, "t\xc3\xa9-\xe4\xbb\xa4",
                 {"[DEBUG] Looking for token at: {path}", "[DEBUG] Token loaded from file (decrypted), length: 7"}},
        LoadCase{"longer than the key", false, kNoEntry, File::Present, std::string(45, 'z') + "tail", false,
                 K::Token, std::string(45, 'z') + "tail",
                 {"[DEBUG] Looking for token at: {path}", "[DEBUG] Token loaded from file (decrypted), length: 49"}},
        LoadCase{"bytes that are not UTF-8", false, kNoEntry, File::Present, "ab\xff", false, K::Error,
                 "Failed to read token: ", {"[DEBUG] Looking for token at: {path}"}},
        LoadCase{"file cannot be opened", false, kNoEntry, File::Unreadable, "x", false, K::Error,
                 "Failed to open file: Permission denied (os error 13)", {"[DEBUG] Looking for token at: {path}"}}),
    [](const auto& info) {
      // GoogleTest allows letters, digits and underscores in these names, so "UTF-8 token" becomes
      // "UTF_8_token". Two labels that differ just in punctuation would end up with the same name,
      // which is refused. The cast is needed because std::isalnum is undefined for negative char
      // values.
      std::string name;
      for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// The outcome carries the message and nothing is printed, not even the "Looking for token" line,
// as there is no path to show.
TEST(ReadTokenFile, WithoutAPathTheOutcomeIsTheError) {
  testing::internal::CaptureStdout();
  const auto outcome = read_token_file(std::nullopt, kKey);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(outcome.kind, TokenOutcome::Kind::Error);
  EXPECT_EQ(outcome.text, "Failed to get token path");
}

// A folder gives the system's own error 21, unlike the FIFO and device cases below, which expect
// "not a regular file".
TEST(ReadTokenFile, AFolderInPlaceOfTheFileCannotBeRead) {
  test::TempFolder folder;
  testing::internal::CaptureStdout();
  const auto outcome = read_token_file(folder.path().string(), kKey);
  // The text is dropped, but the call is still needed: it ends the capture, and GoogleTest allows
  // one stdout capture at a time.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(outcome.kind, TokenOutcome::Kind::Error);
  EXPECT_EQ(outcome.text, "Failed to read token: Is a directory (os error 21)");
}

// Odd files at the token's path end in an error at once, in bounded memory; a link to a regular
// file is read, as a file is. Each runs in a child process that an alarm ends should it wait.
// (Before, a FIFO blocked until the alarm, a link to /dev/zero grew to 1.5 GB by then, and a
// file over 1 MiB was read.)
TEST(ReadTokenFile, OddFilesAreErrorsWithoutWaitingOrGrowing) {
  enum class Odd { Fifo, DeviceLink, TooLong, LongestAccepted, LinkToFile };
  struct Case {
    const char* what;
    Odd odd;
    TokenOutcome::Kind kind;
    std::string text;  // the error, or the token's length
  };
  // The two size cases sit on either side of the limit: kMaxTokenFileBytes is accepted and one
  // byte more is refused. For tokens the text is the length, so "linked-token" is written as 12
  // and a failure need not print a megabyte.
  const Case cases[] = {
      {"FIFO", Odd::Fifo, TokenOutcome::Kind::Error, "Failed to read token: not a regular file"},
      {"link to /dev/zero", Odd::DeviceLink, TokenOutcome::Kind::Error, "Failed to read token: not a regular file"},
      {"one byte over 1 MiB", Odd::TooLong, TokenOutcome::Kind::Error,
       "Failed to read token: File too large (os error 27)"},
      {"exactly 1 MiB", Odd::LongestAccepted, TokenOutcome::Kind::Token, std::to_string(kMaxTokenFileBytes)},
      {"link to a token file", Odd::LinkToFile, TokenOutcome::Kind::Token, "12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempFolder folder;
    const std::string path = (folder.path() / "token.enc").string();
    switch (c.odd) {
      // Nothing opens the other end, so a plain blocking open for reading would wait here until
      // the alarm. The return value is asserted because mkfifo reports failure that way, while
      // create_symlink throws.
      case Odd::Fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
      case Odd::DeviceLink: std::filesystem::create_symlink("/dev/zero", path); break;
      // XOR keeps the length, so the file on disk is exactly one byte over the limit.
      case Odd::TooLong: test::write_file_bytes(path, xored(std::string(kMaxTokenFileBytes + 1, 'a'))); break;
      case Odd::LongestAccepted: test::write_file_bytes(path, xored(std::string(kMaxTokenFileBytes, 'a'))); break;
      // The link points to a regular file in the same folder, which shows that it is the target's
      // type that counts, not the link itself.
      case Odd::LinkToFile:
        test::write_file_bytes((folder.path() / "real").string(), xored("linked-token"));
        std::filesystem::create_symlink(folder.path() / "real", path);
        break;
    }
    // An EXPECT in the child would not be counted by the parent, so the result travels as an exit
    // code: 0 for a match, 2 for the wrong kind, 3 for the wrong text or length, 4 when stdout
    // could not be redirected. quick_exit leaves without running static destructors or atexit
    // handlers.
    const auto outcome = test::run_in_child([&] {
      ::alarm(20);
      if (std::freopen("/dev/null", "w", stdout) == nullptr) std::quick_exit(4);  // lines are tested above
      const TokenOutcome read = read_token_file(path, kKey);
      if (read.kind != c.kind) std::quick_exit(2);
      const std::string seen = read.kind == TokenOutcome::Kind::Token ? std::to_string(read.text.size()) : read.text;
      std::quick_exit(seen == c.text ? 0 : 3);
    });
    EXPECT_EQ(outcome.exit_code, 0);
#if !defined(__SANITIZE_ADDRESS__)
    // The limit is 200 MiB, given in KiB. AddressSanitizer adds a lot of memory of its own, so the
    // check is compiled out in that build.
    EXPECT_LT(outcome.peak_memory_kib, 200 * 1024);
#endif
  }
}

}  // namespace
}  // namespace qk::app
