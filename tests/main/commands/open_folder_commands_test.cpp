#include "support/command_harness.h"
#include "main/commands/editing_context.h"
#include "main/commands/folder_import.h"
#include "main/state_holders.h"
#include "runtime/one_shot_event.h"
#include "support/image_fixtures.h"
#include "support/temp_folder.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

namespace qk {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A folder chooser that stays open until the test answers it.
class HeldChooser : public platform::DialogService {
 public:
  std::promise<void> opened;
  std::optional<std::string> answer;
  runtime::OneShotEvent answered;

  asio::awaitable<std::optional<std::string>> pick_folder(std::string) override {
    opened.set_value();
    co_await answered.wait();
    co_return answer;
  }
  asio::awaitable<std::optional<std::string>> pick_save_file(std::string, std::string,
                                                             std::vector<platform::FileFilter>) override {
    co_return std::nullopt;
  }
};

// A metadata read that waits until the test lets the import go on.
class HeldReads {
 public:
  std::promise<void> first_read;
  std::promise<void> release;

  commands::TagReader reader() {
    return [this](const std::string&, utils::DiagnosticLines&) {
      if (!started_.exchange(true)) first_read.set_value();
      released_.wait();
      return json::object();
    };
  }

 private:
  std::atomic<bool> started_{false};
  std::shared_future<void> released_ = release.get_future().share();
};

// The record of the open folder, read through get_open_folder as a page loaded again reads it.
class OpenFolderRecordCommands : public test::CommandHarness {
 protected:
  test::TempFolder first;
  test::TempFolder second;

  void SetUp() override {
    CommandHarness::SetUp();
    first.write("a.jpg", "x");
    first.write("b.png", "x");
    second.write("c.jpg", "x");
  }

  json open_now() { return value_of("get_open_folder"); }
  json reload(const test::TempFolder& folder) { return value_of("reload_folder", {{"folderPath", folder.str()}}); }
  void import(const json& listing) { value_of("get_iptc", {{"filePaths", listing["imageFiles"]}}); }
  static json recorded(json listing, bool imported) {
    listing["imported"] = imported;
    return listing;
  }

  // Dispatches a call without waiting for its answer.
  std::future<test::Answer> start(CommandContext& in, const std::string& name, json args = json::object()) {
    auto [c, future] = test::make_call(name, std::move(args));
    EXPECT_TRUE(dispatch_command(in, c));
    return std::move(future);
  }
  static json answer_of(std::future<test::Answer>& pending) {
    EXPECT_EQ(pending.wait_for(60s), std::future_status::ready);
    const test::Answer answer = pending.get();
    EXPECT_TRUE(answer.resolved) << answer.error;
    return answer.value;
  }
  // Waits until `count` tasks wait for `holder`'s lock.
  template <typename T>
  static void await_waiters(const Holder<T>& holder, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (holder.waiting() != count && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(holder.waiting(), count);
  }
  // The image files on disk in `folder`, as sorted paths.
  static std::vector<std::string> images_in(const test::TempFolder& folder) {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
      if (entry.path().extension() == ".jpg" || entry.path().extension() == ".png") paths.push_back(entry.path().string());
    std::ranges::sort(paths);
    return paths;
  }
  static std::vector<std::string> sorted_files(const json& listing) {
    auto files = listing["imageFiles"].get<std::vector<std::string>>();
    std::ranges::sort(files);
    return files;
  }
  // Starts an import of `listing`'s files whose reads wait on `reads`; answers when it reads.
  std::future<commands::ImportCounts> start_held_import(const json& listing, HeldReads& reads) {
    auto done = std::make_shared<std::promise<commands::ImportCounts>>();
    auto counts = done->get_future();
    rt.spawn([this, done, paths = listing["imageFiles"].get<std::vector<std::string>>(),
              reader = reads.reader()]() mutable -> asio::awaitable<void> {
      done->set_value(co_await commands::import_folder(rt, events, std::move(paths), std::move(reader)));
    });
    reads.first_read.get_future().wait();
    return counts;
  }
};

TEST_F(OpenFolderRecordCommands, NoFolderOpenAnswersNull) { EXPECT_EQ(open_now(), nullptr); }

TEST_F(OpenFolderRecordCommands, AnsweredFolderIsRecordedAndMarkedImportedByItsImport) {
  const std::vector<std::pair<const char*, std::function<json()>>> ways = {
      {"chooser",
       [&] {
         dialogs.answers = {first.str()};
         return value_of("open_folder");
       }},
      {"reload", [&] { return reload(first); }},
  };
  for (const auto& [way, open] : ways) {
    SCOPED_TRACE(way);
    ASSERT_TRUE(call("drop_table").resolved);
    const json listing = open();
    ASSERT_EQ(listing["imageFiles"].size(), 2u);
    EXPECT_EQ(open_now(), recorded(listing, false));
    import(listing);
    EXPECT_EQ(open_now(), recorded(listing, true));
    // Read again, the folder waits for the import the page makes next.
    EXPECT_EQ(reload(first), listing);
    EXPECT_EQ(open_now(), recorded(listing, false));
  }
}

TEST_F(OpenFolderRecordCommands, AnswersThatOpenNoFolderLeaveTheOpenOneRecorded) {
  test::TempFolder without_images;
  without_images.write("notes.txt", "x");
  const std::vector<std::pair<const char*, std::function<void()>>> refusals = {
      {"cancelled chooser",
       [&] {
         dialogs.answers = {std::nullopt};
         value_of("open_folder");
       }},
      {"chosen folder without images",
       [&] {
         dialogs.answers = {without_images.str()};
         value_of("open_folder");
       }},
      {"chosen path that is not text",
       [&] {
         dialogs.answers = {first.str() + "/\xff"};
         EXPECT_FALSE(call("open_folder").resolved);
       }},
      {"reload of a folder without images", [&] { reload(without_images); }},
      {"reload of a missing folder",
       [&] { EXPECT_FALSE(call("reload_folder", {{"folderPath", first.file("gone")}}).resolved); }},
  };
  const json listing = reload(first);
  import(listing);
  for (const auto& [refusal, answer] : refusals) {
    SCOPED_TRACE(refusal);
    answer();
    EXPECT_EQ(open_now(), recorded(listing, true));
  }
}

TEST_F(OpenFolderRecordCommands, EmptyingTheCatalogueOfTheFolderForgetsIt) {
  const std::vector<std::pair<const char*, std::function<void()>>> emptyings = {
      {"drop_table", [&] { value_of("drop_table"); }},
      {"import of other files", [&] { value_of("get_iptc", {{"filePaths", {second.file("c.jpg")}}}); }},
      {"import of nothing", [&] { value_of("get_iptc", {{"filePaths", json::array()}}); }},
  };
  for (const auto& [emptying, empty] : emptyings) {
    SCOPED_TRACE(emptying);
    import(reload(first));
    empty();
    EXPECT_EQ(open_now(), nullptr);
  }
}

TEST_F(OpenFolderRecordCommands, AChosenFolderNotYetImportedOutlivesAnImportOfOtherFiles) {
  const json earlier = reload(first);
  const json chosen = reload(second);
  import(earlier);
  EXPECT_EQ(open_now(), recorded(chosen, false));
}

TEST_F(OpenFolderRecordCommands, AskedDuringAnImportItAnswersOnceTheImportIsComplete) {
  const json listing = reload(first);
  HeldReads reads;
  auto imported = start_held_import(listing, reads);
  auto asked = start(context, "get_open_folder");
  EXPECT_EQ(asked.wait_for(100ms), std::future_status::timeout);
  reads.release.set_value();
  EXPECT_EQ(answer_of(asked), recorded(listing, true));
  EXPECT_EQ(imported.get().processed, 2u);
  EXPECT_EQ(value_of("get_files_number_by_conditions", {{"isdone", 2}}), 2);
}

TEST_F(OpenFolderRecordCommands, AnImportEndingAfterAnotherFolderWasListedLeavesThatOneToImport) {
  const json listing = reload(first);
  HeldReads reads;
  auto imported = start_held_import(listing, reads);
  const json other = reload(second);
  reads.release.set_value();
  imported.get();
  EXPECT_EQ(open_now(), recorded(other, false));
}

TEST_F(OpenFolderRecordCommands, AskedWhileTheChooserIsOpenItAnswersTheUsersChoice) {
  import(reload(second));
  HeldChooser chooser;
  CommandContext chooser_context{rt, events, chooser};
  auto opening = start(chooser_context, "open_folder");
  chooser.opened.get_future().wait();
  auto asked = start(context, "get_open_folder");
  EXPECT_EQ(asked.wait_for(100ms), std::future_status::timeout);
  chooser.answer = first.str();
  chooser.answered.set();
  const json listing = answer_of(opening);
  EXPECT_EQ(listing["folderPath"], first.str());
  EXPECT_EQ(answer_of(asked), recorded(listing, false));
}

TEST_F(OpenFolderRecordCommands, AskedDuringASaveItAnswersOnceTheSaveIsWritten) {
  test::TempFolder photos;
  const std::string path = photos.file("kite.jpg");
  test::write_jpeg(path, 40, 30);
  const json listing = reload(photos);
  import(listing);
  // The save waits for the image's write lock, which the test holds until the question is asked.
  auto image_lock = test::run_on(rt, commands::editing_context(context).image_locks.lock(path));
  auto saving = start(context, "save_single_image",
                      {{"method", 0},
                       {"filePath", path},
                       {"jsonData", {{"title_en", "Red kite"}, {"description_en", "Over a field"},
                                     {"keywords_en", {"kite", "field"}}, {"enorcn", 0}}}});
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (commands::editing_context(context).image_locks.waiting(path) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  auto asked = start(context, "get_open_folder");
  EXPECT_EQ(asked.wait_for(100ms), std::future_status::timeout) << "answered with a save under way";

  image_lock = {};
  EXPECT_EQ(answer_of(asked), recorded(listing, true));
  EXPECT_EQ(value_of("get_single_file_by_path", {{"filepath", path}})["title"], "Red kite");
  EXPECT_EQ(answer_of(saving), (json{{"writefile", "success"}}));
}

// A page loaded again after the files were renamed, before 返回 read the folder again, imports
// and shows the files under their new names.
TEST_F(OpenFolderRecordCommands, AfterARenameOfItsFilesItAnswersTheFolderAsListedNowToImport) {
  import(reload(first));
  const json renames = value_of("rename_sha");
  std::vector<std::string> renamed;
  for (const json& result : renames) {
    ASSERT_EQ(result["status"], "success") << result;
    renamed.push_back(result["filePath"]);
  }
  const json open = open_now();
  EXPECT_EQ(open["folderPath"], first.str());
  EXPECT_EQ(open["imported"], false);
  std::ranges::sort(renamed);
  EXPECT_EQ(sorted_files(open), renamed);

  import(open);
  EXPECT_EQ(open_now()["imported"], true);
}

// A page loaded again while a rename started by the page before it is under way, choosing the same
// folder, is shown the folder as the rename leaves it, never files the rename is about to move.
TEST_F(OpenFolderRecordCommands, ChosenDuringARenameOfItsFilesItIsListedOnceTheRenameHasEnded) {
  const json before = reload(first);
  import(before);
  // The rename holds the catalogue and takes the file service around each move. The test holds the
  // file service and queues a second hold behind the rename, so that the rename moves its first
  // file and then waits before the second.
  auto& file_service = obtain<FileService>();
  const auto hold = [&file_service]() -> asio::awaitable<std::optional<Locked<FileService>>> {
    co_return co_await file_service.lock();
  };
  auto held = test::run_on(rt, hold());
  auto renaming = start(context, "rename_sha");
  await_waiters(file_service, 1);
  auto next_hold = asio::co_spawn(rt.executor(), hold(), asio::use_future);
  await_waiters(file_service, 2);
  held.reset();
  ASSERT_EQ(next_hold.wait_for(60s), std::future_status::ready);
  held = next_hold.get();
  await_waiters(file_service, 1);
  ASSERT_NE(images_in(first), sorted_files(before)) << "the rename has moved a file";

  dialogs.answers = {first.str()};
  auto opening = start(context, "open_folder");
  EXPECT_EQ(opening.wait_for(100ms), std::future_status::timeout) << "listed with a rename under way";

  held.reset();
  std::vector<std::string> renamed;
  for (const json& result : answer_of(renaming)) {
    ASSERT_EQ(result["status"], "success") << result;
    renamed.push_back(result["filePath"]);
  }
  std::ranges::sort(renamed);
  const json listing = answer_of(opening);
  EXPECT_EQ(listing["folderPath"], first.str());
  EXPECT_EQ(sorted_files(listing), images_in(first));
  EXPECT_EQ(sorted_files(listing), renamed);
  EXPECT_EQ(open_now(), recorded(listing, false));
}

// Reading the folder again after a rename has ended, whether it moved every file or failed on one,
// answers at once with the files as they are now.
TEST_F(OpenFolderRecordCommands, ReadAgainAfterARenameItAnswersTheFilesAsTheyAreNow) {
  const std::vector<std::pair<const char*, std::function<void()>>> before_renames = {
      {"every file moved", [] {}},
      {"one file gone", [&] { std::filesystem::remove(first.file("b.png")); }},
  };
  for (const auto& [rename, prepare] : before_renames) {
    SCOPED_TRACE(rename);
    first.write("a.jpg", "x");
    first.write("b.png", "x");
    import(reload(first));
    prepare();
    value_of("rename_sha");
    const json listing = reload(first);
    EXPECT_EQ(sorted_files(listing), images_in(first));
    EXPECT_EQ(open_now(), recorded(listing, false));
    for (const auto& path : images_in(first)) std::filesystem::remove(path);
  }
}

TEST_F(OpenFolderRecordCommands, ARenameOfAnotherFoldersFilesLeavesTheOpenOneAsItWas) {
  import(reload(first));
  const json chosen = reload(second);
  ASSERT_EQ(value_of("rename_sha").size(), 2u);
  EXPECT_EQ(open_now(), recorded(chosen, false));
}

}  // namespace
}  // namespace qk
