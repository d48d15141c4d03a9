/*
 * Checks how a UserState becomes JSON text, is stored as one string value in a JSON file store,
 * and is read back. The text functions are tried alone first; the later tests go through an opened
 * store on files in a temporary folder of their own. The text is a string inside the store's own
 * JSON object, so the state is encoded twice and a restore has to undo both layers. A value that
 * does not decode gives no state, while a store file that cannot be parsed or written throws
 * StoreError.
 */
#include "platform/storage/json_file_store.h"
#include "services/account/saved_state.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace qk::services::account {
namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SavedState, TheRecordsTextHasEveryMemberInDeclaredOrder) {
  EXPECT_EQ(user_state_text({}),
            R"({"user_id":null,"email":null,"balance":null,"is_overdue":null,"getuncountedfee":null,)"
            R"("serverlessurl":null,"single_client_maximum_concurrent_quantity":null,"selectpagesize":null,)"
            R"("enorcn":null,"gettyornormal":null,"keywordsorprompt":null,"workingDirectory":null})");
  UserState s;
  s.user_id = "7";
  s.email = "a\"b\nc@例え.jp";
  s.balance = -5;
  s.is_overdue = true;
  // The largest signed 64-bit value: a detour through a double would round it up to
  // 9223372036854775808.
  s.getuncountedfee = 9223372036854775807;
  // Written as a subtraction because 2147483648 does not fit a 32-bit int, and the minus sign
  // would be applied only after the literal.
  s.single_client_maximum_concurrent_quantity = -2147483647 - 1;
  s.workingDirectory = "C:\\photos";
  EXPECT_EQ(user_state_text(s),
            R"({"user_id":"7","email":"a\"b\nc@例え.jp","balance":-5,"is_overdue":true,)"
            R"("getuncountedfee":9223372036854775807,"serverlessurl":null,)"
            R"("single_client_maximum_concurrent_quantity":-2147483648,"selectpagesize":null,"enorcn":null,)"
            R"("gettyornormal":null,"keywordsorprompt":null,"workingDirectory":"C:\\photos"})");
  s.is_overdue = false;
  EXPECT_NE(user_state_text(s).find(R"("is_overdue":false)"), std::string::npos);
  EXPECT_EQ(user_state_from_text(user_state_text(s)), s);
}

TEST(SavedState, RestoreTakesOnlyAStringThatDecodes) {
  struct Case {
    nlohmann::json stored;
    std::optional<UserState> restored;
  };
  // Expected by the first two cases: an unknown member is skipped, and a null balance equals an
  // absent one. In the later objects one member of the wrong type or range, such as 3000000000 for
  // a 32-bit value, refuses the whole text.
  UserState partial;
  partial.email = "e";
  partial.selectpagesize = 50;
  const Case cases[] = {
      {R"({"email":"e","selectpagesize":50,"unknown":[1]})", partial},
      {R"({"email":"e","selectpagesize":50,"balance":null})", partial},
      {nlohmann::json::parse(R"({"email":"e"})"), std::nullopt},  // an object, not a string
      {"not json", std::nullopt},
      {R"({"is_overdue":1})", std::nullopt},
      {R"({"selectpagesize":3000000000})", std::nullopt},
      {R"([1,2])", std::nullopt},
  };
  test::TempFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.dump());
    auto store = platform::JsonFileStore::open(folder.file("user_state.json"));
    // Sets the raw value without going through the encoder, which could not produce the malformed
    // ones.
    store->set(kUserStateKey, c.stored);
    EXPECT_EQ(read_saved_user_state(*store), c.restored);
  }
  auto empty = platform::JsonFileStore::open(folder.file("none.json"));
  EXPECT_FALSE(read_saved_user_state(*empty));
}

TEST(SavedState, SavingReplacesTheWholeValueAndTheFileReadsBackAfterARestart) {
  test::TempFolder folder;
  const std::string path = folder.file("data/user_state.json");
  UserState first;
  first.email = "line\nbreak \"quoted\"";
  first.balance = 3;
  {
    auto store = platform::JsonFileStore::open(path);
    save_user_state_into(*store, first);
    UserState second;
    second.user_id = "9";
    // Holds just a user_id. Saving first again afterwards must leave no trace of that id, which a
    // merge of members would.
    save_user_state_into(*store, second);
    save_user_state_into(*store, first);
  }
  const auto file = nlohmann::json::parse(read_all(path));
  EXPECT_EQ(file, nlohmann::json({{"user_state", user_state_text(first)}}));
  auto reopened = platform::JsonFileStore::open(path);
  EXPECT_EQ(read_saved_user_state(*reopened), first);
  // Clearing removes the key but keeps the file, which then holds an empty object.
  clear_saved_state(*reopened);
  EXPECT_EQ(nlohmann::json::parse(read_all(path)), nlohmann::json::object());
  // One entry in the folder means that no temporary file was left beside the store.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.file("data")), {}), 1);
}

TEST(SavedState, AStoreFileThatIsNoJsonObjectCannotBeOpenedAndIsLeftAsItWas) {
  test::TempFolder folder;
  for (const std::string text : {"{broken", "[1,2]", "\"text\""}) {
    const std::string path = folder.write("user_state.json", text);
    EXPECT_THROW(platform::JsonFileStore::open(path), platform::StoreError);
    EXPECT_EQ(read_all(path), text);
  }
}

TEST(SavedState, AStoreThatCannotBeWrittenFailsAndKeepsItsValueInMemory) {
  test::TempFolder folder;
  const std::string blocker = folder.write("blocker", "");
  // The parent of this path is a regular file, so nothing can be created below it. Opening still
  // succeeds, as for a file that does not exist yet; the failure comes with the first save.
  auto store = platform::JsonFileStore::open(blocker + "/user_state.json");
  UserState s;
  s.user_id = "1";
  EXPECT_THROW(save_user_state_into(*store, s), platform::StoreError);
  EXPECT_EQ(read_saved_user_state(*store), s);
}

}  // namespace
}  // namespace qk::services::account
