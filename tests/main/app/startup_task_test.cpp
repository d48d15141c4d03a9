/*
 * Runs the start-up task against a temporary data folder and a fake credential store, then checks
 * the lines it printed and the token and user state it left in the shared holders. Each test first
 * writes the token or store file it needs, then calls run(), which empties the holders, runs the
 * task and copies the results into an Outcome. Without ports the server cannot start, which gives
 * the token and state tests a fixed ending to compare; two tests pass a free port and let it
 * start.
 */
#include "main/app/startup_task.h"
#include "main/startup_signal.h"
#include "main/state_holders.h"
#include "platform/storage/xdg_app_handle.h"
#include "services/account/account_settings.h"
#include "services/account/credential_tokens.h"
#include "services/account/token_file.h"
#include "support/fake_platform.h"
#include "support/free_port.h"
#include "support/run_on.h"
#include "support/run_tool.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

namespace qk::app {
namespace {

namespace account = services::account;

// A credential store held in memory; each kind of failure can be switched on.
class FakeCredentials : public platform::CredentialStore {
 public:
  std::optional<std::string> token_entry;
  bool refuses_writes = false;
  bool fails_reads = false;

  // The refusal comes before the assignment, so a failed write leaves token_entry as it was. A
  // write for another user succeeds but is dropped, so it cannot be mistaken for the token.
  void store(const std::string&, const std::string& user, const std::string& secret) override {
    if (refuses_writes) throw platform::CredentialError("the collection is locked");
    if (user == account::kTokenEntryUser) token_entry = secret;
  }
  // Throwing differs from returning nullopt: the first is a store that broke, the second a store
  // that works but has no such entry. The cases expect a warning for the first alone.
  std::optional<std::string> read(const std::string&, const std::string& user) override {
    if (fails_reads) throw platform::CredentialError("the bus went away");
    return user == account::kTokenEntryUser ? token_entry : std::nullopt;
  }
  bool remove(const std::string&, const std::string&) override { return true; }
};

// Fills the dialog slot that CommandContext asks for. Each pick finishes at once with no choice,
// so nothing waits for a user.
class NoDialogs : public platform::DialogService {
 public:
  asio::awaitable<std::optional<std::string>> pick_folder(std::string) override { co_return std::nullopt; }
  asio::awaitable<std::optional<std::string>> pick_save_file(std::string, std::string,
                                                             std::vector<platform::FileFilter>) override {
    co_return std::nullopt;
  }
};

// The servers the start-up task starts are never stopped, so the runtime outlives the tests.
runtime::Runtime& shared_runtime() {
  // The pointer is static but the object is never deleted, so no destructor runs at exit while
  // servers may still be using the worker threads.
  static auto* const runtime = new runtime::Runtime({.workers = 4});
  return *runtime;
}

// `out` and `err` stay empty when run() is told not to capture.
struct Outcome {
  std::string out;
  std::string err;
  std::optional<std::string> token;
  bool use_credential_store = true;
  account::UserState state;
};

// Runs the start-up task once over a fresh data folder, with the holders emptied first.
class StartupTask : public ::testing::Test {
 protected:
  // The variable has to be set before run() builds its XdgAppHandle. It stays set after the test,
  // and the next SetUp overwrites it with its own folder.
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
    // The same identifier is given to XdgAppHandle in run(), so the files written here are the
    // ones the task finds.
    folder_ = data_.path() / account::kAppIdentifier;
    std::filesystem::create_directories(folder_);
  }

  // The file holds the token XORed with kTokenFileKey, which is the form the task expects to undo
  // when it loads the token.
  void write_token_file(const std::string& token) {
    test::write_file_bytes((folder_ / "token.enc").string(), account::xor_with_key(token, account::kTokenFileKey));
  }
  void write_store(const std::string& text) { test::write_file_bytes((folder_ / "user_state.json").string(), text); }
  // The store file with "user_state" holding `inner` as a JSON string.
  void write_saved_state(const std::string& inner) { write_store(nlohmann::json{{"user_state", inner}}.dump()); }

  // An empty `ports` leaves the server nothing to bind, so the task reports that all ports are
  // occupied and still returns.
  Outcome run(platform::CredentialStore* credentials, std::vector<std::uint16_t> ports = {}, bool capture = true) {
    auto& rt = shared_runtime();
    // The holders are shared by the whole process. Without this reset, a case with nothing stored
    // would still see the token or state of the test before it.
    test::run_on(rt, []() -> asio::awaitable<void> {
      *co_await obtain<AuthService>().lock() = AuthService{};
      *co_await obtain<account::UserState>().lock() = account::UserState{};
    }());
    platform::XdgAppHandle app(account::kAppIdentifier);
    test::RecordingEventSink page;
    NoDialogs dialogs;
    CommandContext context{rt, page, dialogs, &app, credentials};
    // Capture starts after the reset, so that the text holds just what the start-up task prints.
    if (capture) {
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
    }
    test::run_on(rt, run_startup_task(context, {.page_origin = "app://localhost", .server_ports = std::move(ports)}));
    Outcome outcome;
    if (capture) {
      outcome.out = testing::internal::GetCapturedStdout();
      outcome.err = testing::internal::GetCapturedStderr();
    }
    // The values are copied out under the holders' locks. The lambda captures `outcome` by
    // reference, which works because run_on returns only once the coroutine has finished.
    test::run_on(rt, [&]() -> asio::awaitable<void> {
      auto auth = co_await obtain<AuthService>().lock();
      outcome.token = auth->token;
      outcome.use_credential_store = auth->use_credential_store;
      outcome.state = *co_await obtain<account::UserState>().lock();
    }());
    return outcome;
  }

  std::string quoted_token_path() const { return "\"" + (folder_ / "token.enc").string() + "\""; }

  test::TempFolder data_;
  std::filesystem::path folder_;
};

// These lines are printed even when no port can be bound; the failure itself goes to stderr, so it
// is compared separately.
constexpr const char* kNoServerTail = "[HTTP] Starting HTTP server...\n[HTTP] start_server called\n"
                                      "[HTTP] State created\n[HTTP] CORS configured\n[HTTP] Router configured\n";

// None passes a null pointer to the task, as on a system without a store. The other values pass a
// FakeCredentials, with an entry or a failure switched on as the name says.
enum class Store { None, Empty, WithEntry, RefusesWrites, FailsReads };

// A restored token also goes to the web-service client.
constexpr const char* kHandedToClient = "[DEBUG] Auth token set successfully, length: 13";

struct TokenCase {
  const char* what;
  Store store;
  const char* file_token;  // nullptr: no token file
  std::vector<std::string> lines;  // {path} stands for the quoted token path
  // nullopt and an empty string are different results: a missing token file gives nullopt, an
  // empty one gives "".
  std::optional<std::string> token;
  bool use_credential_store;
};

class StartupTokens : public StartupTask, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(StartupTokens, PrintTheLineSequenceWithoutTheToken) {
  const auto& c = GetParam();
  FakeCredentials credentials;
  // The explicit optional is needed because a string literal and nullopt have no common type for
  // the conditional operator.
  credentials.token_entry = c.store == Store::WithEntry ? std::optional<std::string>("entry-token-7") : std::nullopt;
  credentials.refuses_writes = c.store == Store::RefusesWrites;
  credentials.fails_reads = c.store == Store::FailsReads;
  // Tests the pointer, not the text: "" still writes an empty token file, and nullptr writes none.
  if (c.file_token) write_token_file(c.file_token);

  const auto outcome = run(c.store == Store::None ? nullptr : &credentials);

  std::string expected;
  for (std::string line : c.lines) {
    // 6 is the length of "{path}". `line` is a copy, so the case itself keeps its placeholder.
    if (const auto at = line.find("{path}"); at != std::string::npos) line.replace(at, 6, quoted_token_path());
    expected += line + "\n";
  }
  // Comparing the whole text also catches an additional, missing or reordered line.
  EXPECT_EQ(outcome.out, expected + kNoServerTail);
  EXPECT_EQ(outcome.err, "[HTTP] Failed to start server: All ports in the group are occupied\n");
  EXPECT_EQ(outcome.token, c.token);
  EXPECT_EQ(outcome.use_credential_store, c.use_credential_store);
  // Both tokens are looked for in every case and in both streams, so a token that was present but
  // not used must not show up either.
  for (const char* secret : {"entry-token-7", "file-token-é"})
    EXPECT_EQ((outcome.out + outcome.err).find(secret), std::string::npos) << "a line carries a token";
}

// The store is asked first and the file is the fallback. A store that refuses a write counts as
// unavailable and turns use_credential_store off, while one that fails a read stays in use and the
// file supplies the token for this run. Both tokens print length 13 because bytes are counted:
// "file-token-é" has 12 characters, but é takes two bytes in UTF-8. An empty token counts as
// found, yet it is not handed to the client.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupTokens,
    ::testing::Values(
        TokenCase{"nothing_stored_store_usable", Store::Empty, nullptr,
                  {"[DEBUG] Initializing auth service...", "[DEBUG] Keyring available: true",
                   "[DEBUG] Looking for token at: {path}", "[DEBUG] Token file not found",
                   "[DEBUG] No stored token found"},
                  std::nullopt, true},
        TokenCase{"entry_taken_file_not_examined", Store::WithEntry, "file-token-é",
                  {"[DEBUG] Initializing auth service...", "[DEBUG] Keyring available: true",
                   "[DEBUG] Token loaded from system keyring", "[DEBUG] Token found during initialization", kHandedToClient},
                  "entry-token-7", true},
        TokenCase{"no_store_file_taken", Store::None, "file-token-é",
                  {"[DEBUG] Initializing auth service...", "[DEBUG] Keyring available: false",
                   "[DEBUG] Looking for token at: {path}", "[DEBUG] Token loaded from file (decrypted), length: 13",
                   "[DEBUG] Token found during initialization", kHandedToClient},
                  "file-token-é", false},
        TokenCase{"store_refuses_probe_file_taken", Store::RefusesWrites, "file-token-é",
                  {"[DEBUG] Initializing auth service...", "[DEBUG] Keyring available: false",
                   "[DEBUG] Looking for token at: {path}", "[DEBUG] Token loaded from file (decrypted), length: 13",
                   "[DEBUG] Token found during initialization", kHandedToClient},
                  "file-token-é", false},
        TokenCase{"entry_read_fails_file_taken", Store::FailsReads, "file-token-é",
                  {"[DEBUG] Initializing auth service...", "[DEBUG] Keyring available: true",
                   "[WARN] Failed to read from keyring: the bus went away, trying file",
                   "[DEBUG] Looking for token at: {path}", "[DEBUG] Token loaded from file (decrypted), length: 13",
                   "[DEBUG] Token found during initialization", kHandedToClient},
                  "file-token-é", true},
        TokenCase{"empty_token_file", Store::Empty, "",
                  {"[DEBUG] Initializing auth service...", "[DEBUG] Keyring available: true",
                   "[DEBUG] Looking for token at: {path}", "[DEBUG] Token loaded from file (decrypted), length: 0",
                   "[DEBUG] Token found during initialization"},
                  "", true}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(StartupTask, WithoutADataFolderTheStoreCannotBeCreatedAndTheProcessEnds) {
  // Earlier tests may have left the shared runtime's threads running, and a plain fork would copy
  // only the calling thread. The threadsafe style starts the test program anew and runs this test
  // in it from the beginning, SetUp included, so the variables are removed again there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::unsetenv("XDG_DATA_HOME");
  // Copied into a string because the pointer from getenv may not stay valid once the variable is
  // removed. HOME is put back for later tests, while XDG_DATA_HOME is set again by the next SetUp.
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::unsetenv("HOME");
  ::unsetenv("APPDATA");
  ::unsetenv("USERPROFILE");
  // Capture is off because EXPECT_DEATH matches the text against the child's stderr; a capture
  // inside run() would divert the message.
  EXPECT_DEATH(run(nullptr, {}, false), "Failed to open store");
  ::setenv("HOME", home.c_str(), 1);
}

struct StateCase {
  const char* what;
  std::string store_file;  // the whole file; empty: no file
  bool restored;
  account::UserState expected;
};

class StartupState : public StartupTask, public ::testing::WithParamInterface<StateCase> {};

// The state expected when exactly these two fields were saved: all the others keep their defaults.
account::UserState email_and_language() {
  account::UserState state;
  state.email = "a@b.example";
  state.enorcn = 1;
  return state;
}

// The record is JSON inside a JSON string, so dump() escapes its quotes. This is the form of
// write_saved_state, but as a free function that the table can call outside the fixture.
std::string saved(const std::string& inner) { return nlohmann::json{{"user_state", inner}}.dump(); }

// The exact match on stderr also shows that a refused record is dropped without a warning: the
// server's failure is the one line there.
TEST_P(StartupState, RestoresOnlyAReadableSavedRecordAndSaysSo) {
  if (!GetParam().store_file.empty()) write_store(GetParam().store_file);
  const auto outcome = run(nullptr);
  EXPECT_EQ(outcome.state, GetParam().expected);
  const bool said = outcome.out.find("[DEBUG] Restored user state from store\n") != std::string::npos;
  EXPECT_EQ(said, GetParam().restored);
  EXPECT_EQ(outcome.err, "[HTTP] Failed to start server: All ports in the group are occupied\n");
}

// A record is taken whole or not at all: a balance of 1.5 or a number for is_overdue also discards
// the good email next to it. Unknown keys are skipped but still have to parse, so under "x" 127
// arrays plus the object make 128 levels and pass, while 128 arrays make 129 and fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupState,
    ::testing::Values(
        StateCase{"no_store_file", "", false, {}},
        StateCase{"no_key", "{}", false, {}},
        StateCase{"two_fields", saved(R"({"email":"a@b.example","enorcn":1})"), true, email_and_language()},
        StateCase{"extra_key_skipped", saved(R"({"email":"a@b.example","enorcn":1,"colour":"red"})"), true,
                  email_and_language()},
        StateCase{"white_space_around", saved(" {\"email\":\"a@b.example\",\"enorcn\":1}\n"), true,
                  email_and_language()},
        StateCase{"fractional_balance", saved(R"({"email":"a@b.example","balance":1.5})"), false, {}},
        StateCase{"trailing_text", saved(R"({"email":"a@b.example"} x)"), false, {}},
        StateCase{"overdue_as_number", saved(R"({"email":"a@b.example","is_overdue":1})"), false, {}},
        StateCase{"object_not_text", R"({"user_state":{"email":"a@b.example"}})", false, {}},
        // Nested deeper than 128 levels, the text does not parse (before, it was restored).
        StateCase{"nested_too_deep",
                  saved(R"({"email":"a@b.example","enorcn":1,"x":)" + std::string(128, '[') + std::string(128, ']') +
                        "}"),
                  false, {}},
        StateCase{"nested_128_levels",
                  saved(R"({"email":"a@b.example","enorcn":1,"x":)" + std::string(127, '[') + std::string(127, ']') +
                        "}"),
                  true, email_and_language()}),
    [](const auto& info) { return std::string(info.param.what); });

// Here the store file itself does not parse, unlike the cases above where only the record inside
// it is bad. The file is moved to a new name with its bytes unchanged, the state starts empty and
// a warning names the new file.
TEST_F(StartupTask, AnUnreadableStoreFileIsKeptAsideAndTheStateStartsEmpty) {
  write_store("{\"user_state\": broken");
  const auto outcome = run(nullptr);
  EXPECT_EQ(outcome.state, account::UserState{});
  EXPECT_EQ(test::read_file_bytes((folder_ / "user_state.json.unreadable").string()), "{\"user_state\": broken");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "user_state.json"));
  EXPECT_NE(outcome.err.find("[WARN] Failed to open store: "), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find("user_state.json.unreadable"), std::string::npos);
  // A second bad file does not replace the first one kept.
  write_store("[1,2]");
  // "[1,2]" is well-formed JSON but not an object, and it is set aside as well. The name ending in
  // .unreadable is already taken, so this file gets the suffix -2.
  run(nullptr);
  EXPECT_EQ(test::read_file_bytes((folder_ / "user_state.json.unreadable-2").string()), "[1,2]");
}

// FIFOs at both state files neither block the start (before, it never ended: the test was
// killed after 20 s, with no server started) nor are they waited for later: the token is an
// error, the store is set aside.
TEST_F(StartupTask, FifosAtTheStateFilesAreNotWaitedFor) {
  // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody does
  // here. Mode 0600 lets the owner read it, so the refusal cannot come from missing permission.
  ASSERT_EQ(::mkfifo((folder_ / "token.enc").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((folder_ / "user_state.json").c_str(), 0600), 0);
  const std::uint16_t port = test::free_loopback_port();
  const auto outcome = run(nullptr, {port});
  EXPECT_TRUE(startup_restored().is_set());
  EXPECT_NE(outcome.out.find("[DEBUG] Error loading token: Failed to read token: "), std::string::npos) << outcome.out;
  // Reaching this line shows that the start went on past both FIFOs.
  EXPECT_NE(outcome.out.find("[HTTP] Server started on port " + std::to_string(port)), std::string::npos)
      << outcome.out;
  EXPECT_FALSE(outcome.token);
  EXPECT_EQ(outcome.state, account::UserState{});
  EXPECT_NE(outcome.err.find("[WARN] Failed to open store: "), std::string::npos) << outcome.err;
  // Still being a FIFO under the new name shows that it was renamed, not read and copied.
  EXPECT_TRUE(std::filesystem::is_fifo(folder_ / "user_state.json.unreadable"));
}

// The plain good case: no token, no store file and one free port. The empty stderr at the end
// shows that missing files are normal at a first start and bring no warning.
TEST_F(StartupTask, StartsTheServerAndSetsTheRestoredSignal) {
  const std::uint16_t port = test::free_loopback_port();
  const auto outcome = run(nullptr, {port});
  EXPECT_TRUE(startup_restored().is_set());
  EXPECT_NE(outcome.out.find("[HTTP] Server starting on port " + std::to_string(port) + "\n"), std::string::npos);
  EXPECT_TRUE(outcome.out.ends_with("[HTTP] Server started on port " + std::to_string(port) + "\n") ||
              outcome.out.find("[HTTP] Server started on port " + std::to_string(port) + "\n") != std::string::npos)
      << outcome.out;
  EXPECT_EQ(outcome.err, "");
}

}  // namespace
}  // namespace qk::app
