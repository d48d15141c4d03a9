/*
 * Drives the CSV and xlsx export commands against a scripted save dialog and real temporary
 * folders, then checks the JSON reply, the rejection text and what is left on disk. A test sets
 * the dialog's answer, and the fixture checks the arguments against the command table, runs the
 * command's coroutine on its own runtime and hands back the reply. Rejections arrive as
 * CommandFailure, except in the argument test, which goes through the dispatcher and reads them
 * from a future. The closing test exports in a child process, because it has to end that process
 * in the middle of the work.
 */
#include "main/commands/export_commands.h"

#include "main/command_failure.h"
#include "main/command_table.h"
#include "main/dispatcher.h"
#include "support/fake_platform.h"
#include "support/run_on.h"

#include "support/child_run.h"
#include "support/run_tool.h"
#include "support/tmpfs_mount.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Save dialogs answered by the test, remembering what each was asked to show.
class RecordingDialogs : public platform::DialogService {
 public:
  // Empty means the user cancelled, which is the state a test starts in. A set answer is not used
  // up, so later calls get it again until the test changes it.
  std::optional<std::string> answer;
  std::vector<std::string> titles;
  std::vector<std::string> default_names;
  std::vector<std::vector<platform::FileFilter>> filters;

  // Needed to satisfy the interface; it records nothing and answers like a cancelled picker.
  asio::awaitable<std::optional<std::string>> pick_folder(std::string) override { co_return std::nullopt; }
  asio::awaitable<std::optional<std::string>> pick_save_file(std::string title, std::string default_name,
                                                             std::vector<platform::FileFilter> shown) override {
    titles.push_back(std::move(title));
    default_names.push_back(std::move(default_name));
    filters.push_back(std::move(shown));
    co_return answer;
  }
};

using Body = asio::awaitable<json> (*)(CommandContext&, const CommandArgs&);

class ExportCommand : public ::testing::Test {
 protected:
  runtime::Runtime rt{{.workers = 2, .blocking_threads = 2}};
  test::RecordingEventSink events;
  RecordingDialogs dialogs;
  // Built from the three members above, so they must stay declared before it: members are
  // initialised in declaration order.
  CommandContext context{rt, events, dialogs};
  test::TempFolder temp;

  // Runs a body with arguments checked against the command's row of the command table.
  json call(Body body, const json& args) {
    std::string error;
    const auto checked = read_command_args(name_of(body), find_command(name_of(body))->args, args, error);
    // Thrown as a plain runtime_error, which failure() does not catch. Mistyped arguments in a
    // test therefore surface as a test error and cannot pass for a rejection by the command.
    if (!checked) throw std::runtime_error(error);
    return test::run_on(rt, body(context, *checked));
  }

  // The rejection text of a call that must fail.
  std::string failure(Body body, const json& args) {
    try {
      call(body, args);
    } catch (const CommandFailure& e) {
      return e.what();
    }
    // Matches no expected text, so a call that wrongly succeeds shows up plainly in the failed
    // comparison.
    return "(no failure)";
  }

  // Two-way choice: a body other than save_csv is taken for export_to_xlsx, so testing a third
  // command needs another branch here.
  static std::string_view name_of(Body body) { return body == commands::save_csv ? "save_csv" : "export_to_xlsx"; }
};

// The comma in the title forces CSV quoting. The keys are given as Title, Keywords, but
// nlohmann::json keeps object keys sorted, so Keywords comes first in the sheet.
const json kRows = json::parse(R"([{"Title": "a, b", "Keywords": "x"}])");

TEST_F(ExportCommand, CsvDialogSuggestsTheAgencyNameAndOneCsvFilter) {
  // No answer is set, so both calls end as cancelled; the dialog has still recorded what it was
  // asked. The stock name goes directly in front of my_data.csv with no separator, and an empty
  // one leaves the bare name.
  call(commands::save_csv, {{"dataToSave", kRows}, {"stockname", "AdobeStock"}});
  call(commands::save_csv, {{"dataToSave", kRows}, {"stockname", ""}});
  // An ASSERT, because the checks below index filters[0]: the dialog grows its three lists
  // together, so two names mean two filter lists.
  ASSERT_EQ(dialogs.default_names, (std::vector<std::string>{"AdobeStockmy_data.csv", "my_data.csv"}));
  EXPECT_EQ(dialogs.titles, (std::vector<std::string>{"保存CSV文件", "保存CSV文件"}));
  ASSERT_EQ(dialogs.filters[0].size(), 1u);
  EXPECT_EQ(dialogs.filters[0][0].name, "CSV 文件");
  EXPECT_EQ(dialogs.filters[0][0].patterns, (std::vector<std::string>{"*.csv"}));
}

TEST_F(ExportCommand, CsvCancelIsASuccessfulReply) {
  // With no answer set the dialog reports a cancel. That call() returns a value at all shows the
  // command resolved instead of throwing.
  EXPECT_EQ(call(commands::save_csv, {{"dataToSave", kRows}, {"stockname", "Getty"}}),
            json::parse(R"({"error": "用户取消保存", "success": false})"));
}

TEST_F(ExportCommand, CsvIsWrittenAndThePathAnswered) {
  dialogs.answer = temp.file("out.csv");
  EXPECT_EQ(call(commands::save_csv, {{"dataToSave", kRows}, {"stockname", "Getty"}}),
            json({{"filePath", *dialogs.answer}, {"success", true}}));
  // Just the field containing a comma is quoted, the header comes from the row's keys, and lines
  // end in a bare newline.
  EXPECT_EQ(test::read_file_bytes(*dialogs.answer), "Keywords,Title\nx,\"a, b\"\n");
}

// The longest names a file system takes (255 bytes), in ASCII and in Chinese; the temporary
// file of the write must still fit.
TEST_F(ExportCommand, SheetsWithTheLongestNamesAreWritten) {
  for (const bool chinese : {false, true}) {
    for (const Body body : {commands::save_csv, commands::export_to_xlsx}) {
      const std::string extension = body == commands::save_csv ? ".csv" : ".xlsx";
      // Fills the name to 255 bytes, not characters; the Chinese character takes 3 bytes in UTF-8.
      // For .csv the name grows from 1 byte in steps of 3 to 250, since 250 + 3 + 4 would exceed
      // 255, and one 'a' plus the extension completes it. For .xlsx it also stops at 250 and needs
      // no padding.
      std::string name = chinese ? "x" : "";
      while (chinese && name.size() + 3 + extension.size() <= 255) name += "\u8868";
      name += std::string(255 - name.size() - extension.size(), 'a') + extension;
      ASSERT_EQ(name.size(), 255u);
      dialogs.answer = temp.file(name);
      const json args = body == commands::save_csv ? json{{"dataToSave", kRows}, {"stockname", ""}}
                                                  : json{{"jsonDataArray", kRows}};
      EXPECT_NO_THROW(call(body, args)) << name;
      EXPECT_TRUE(fs::exists(*dialogs.answer)) << name;
      // The sheet goes first so that the emptiness check sees nothing but leftovers, and the next
      // round starts in a clean folder.
      fs::remove(*dialogs.answer);
      EXPECT_TRUE(fs::is_empty(temp.path())) << "a temporary file was left behind";
    }
  }
}

TEST_F(ExportCommand, CsvWithNothingToWriteCreatesNoFile) {
  dialogs.answer = temp.file("out.csv");
  // Two kinds of nothing to write: no rows, and a list that starts with a string. In the second,
  // the object that follows does not cause a file either, yet the reply still reports success and
  // the chosen path.
  for (const json& rows : {json::array(), json::parse(R"(["text", {"a": 1}])")}) {
    EXPECT_EQ(call(commands::save_csv, {{"dataToSave", rows}, {"stockname", "Prompt"}}),
              json({{"filePath", *dialogs.answer}, {"success", true}}));
    EXPECT_FALSE(fs::exists(*dialogs.answer));
  }
}

TEST_F(ExportCommand, CsvWriteFailureRejectsWithTheSystemTextAndKeepsTheOldFile) {
  dialogs.answer = temp.file("missing-folder/out.csv");
  EXPECT_EQ(failure(commands::save_csv, {{"dataToSave", kRows}, {"stockname", "Getty"}}),
            "No such file or directory (os error 2)");

  dialogs.answer = temp.file("taken");
  // A directory occupies the chosen path, so the write cannot put a file there; the directory must
  // survive the attempt.
  fs::create_directory(*dialogs.answer);
  EXPECT_EQ(failure(commands::save_csv, {{"dataToSave", kRows}, {"stockname", "Getty"}}),
            "Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(*dialogs.answer));
}

TEST_F(ExportCommand, XlsxDialogSuggestsExportDataAndOneExcelFilter) {
  call(commands::export_to_xlsx, {{"jsonDataArray", kRows}});
  ASSERT_EQ(dialogs.default_names, (std::vector<std::string>{"export_data.xlsx"}));
  EXPECT_EQ(dialogs.titles, (std::vector<std::string>{"导出 Excel 文件"}));
  ASSERT_EQ(dialogs.filters[0].size(), 1u);
  EXPECT_EQ(dialogs.filters[0][0].name, "Excel 文件");
  EXPECT_EQ(dialogs.filters[0][0].patterns, (std::vector<std::string>{"*.xlsx"}));
}

// One reply of the xlsx export. With chosen false the dialog stays unanswered, and file_written
// says whether out.xlsx must exist afterwards. The name becomes part of the test's name, so it has
// to be unique and made of letters, digits and underscores.
struct XlsxReplyCase {
  const char* name;
  bool chosen;
  json args;
  json reply;
  bool file_written;
};

// Adds WithParamInterface instead of using TestWithParam, because ExportCommand already brings in
// ::testing::Test and a second copy of that base would be ambiguous.
class XlsxReplies : public ExportCommand, public ::testing::WithParamInterface<XlsxReplyCase> {};

TEST_P(XlsxReplies, AnswerTheirTexts) {
  const auto& c = GetParam();
  if (c.chosen) dialogs.answer = temp.file("out.xlsx");
  EXPECT_EQ(call(commands::export_to_xlsx, c.args), c.reply);
  EXPECT_EQ(dialogs.default_names.size(), 1u);  // the dialog is shown first in every case
  EXPECT_EQ(fs::exists(temp.file("out.xlsx")), c.file_written);
}

// The cases fix the order of the checks: a cancel wins over an empty list, and the first row's
// type matters after that. The list ["x", {"a": 1}] is refused by default but written for the type
// "hellorf". That type is matched with its exact case, so "HelloRF" gets the default treatment and
// its string row is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, XlsxReplies,
    ::testing::Values(
        XlsxReplyCase{"cancelled", false, {{"jsonDataArray", kRows}}, "导出取消", false},
        XlsxReplyCase{"cancelled_empty", false, {{"jsonDataArray", json::array()}}, "导出取消", false},
        XlsxReplyCase{"empty", true, {{"jsonDataArray", json::array()}}, "没有数据可导出", false},
        XlsxReplyCase{"first_not_object", true, {{"jsonDataArray", json::parse(R"(["x", {"a": 1}])")}},
                      "数据格式错误", false},
        XlsxReplyCase{"hellorf_first_not_object", true,
                      {{"jsonDataArray", json::parse(R"(["x", {"a": 1}])")}, {"xlsxType", "hellorf"}}, "导出成功",
                      true},
        XlsxReplyCase{"other_case_is_key_layout", true,
                      {{"jsonDataArray", json::parse(R"(["x"])")}, {"xlsxType", "HelloRF"}}, "数据格式错误", false},
        XlsxReplyCase{"written", true, {{"jsonDataArray", kRows}, {"xlsxType", "adobe"}}, "导出成功", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExportCommand, XlsxRefusedCellRejectsWithTheWritersTextAndKeepsTheOldFile) {
  dialogs.answer = temp.file("out.xlsx");
  test::write_file_bytes(*dialogs.answer, "old workbook");
  // The second cell has 32,768 characters, one more than Excel allows. A valid row stands before
  // it, so one bad cell must undo the whole export.
  const json rows = json::array({{{"a", "fine"}}, {{"a", std::string(32768, 'x')}}});
  EXPECT_EQ(failure(commands::export_to_xlsx, {{"jsonDataArray", rows}}),
            "String exceeds Excel's limit of 32,767 characters.");
  EXPECT_EQ(test::read_file_bytes(*dialogs.answer), "old workbook");
  // One entry means the old workbook alone: no temporary file stays beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);
}

TEST_F(ExportCommand, ArgumentErrorsRejectBeforeAnyDialog) {
  // In order: a missing stockname, a string where an array belongs, a missing jsonDataArray, and a
  // number for the optional xlsxType.
  const std::vector<std::pair<std::string, json>> calls = {
      {"save_csv", {{"dataToSave", kRows}}},
      {"save_csv", {{"dataToSave", "not an array"}, {"stockname", "x"}}},
      {"export_to_xlsx", {{"xlsxType", "hellorf"}}},
      {"export_to_xlsx", {{"jsonDataArray", kRows}, {"xlsxType", 1}}},
  };
  for (const auto& [name, args] : calls) {
    auto [c, future] = test::make_call(name, args);
    // The dispatcher returns true even for bad arguments; the rejection arrives through the
    // future.
    ASSERT_TRUE(dispatch_command(context, c)) << name;
    const auto answer = future.get();
    EXPECT_FALSE(answer.resolved);
    EXPECT_TRUE(answer.error.starts_with("invalid args `")) << answer.error;
  }
  EXPECT_TRUE(dialogs.default_names.empty());
}

TEST_F(ExportCommand, AFullDiskFailsBothExportsWithTheSystemText) {
  // At least 15 bytes per CSV line times 5000 rows is 75,000 bytes, far over the 12 KiB mount. An
  // xlsx is compressed, so the differing numbers in the titles help keep it too large as well.
  test::TmpfsMount small(temp.path() / "small", "12k");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  json rows = json::array();
  for (int i = 0; i < 5000; ++i) rows.push_back({{"Title", "标题 " + std::to_string(i * 7919)}, {"Keywords", "a,b"}});
  for (const Body body : {commands::save_csv, commands::export_to_xlsx}) {
    dialogs.answer = small.file(body == commands::save_csv ? "sheet.csv" : "sheet.xlsx");
    const json args = body == commands::save_csv ? json{{"dataToSave", rows}, {"stockname", ""}}
                                                : json{{"jsonDataArray", rows}};
    EXPECT_EQ(failure(body, args), "No space left on device (os error 28)") << name_of(body);
    // Neither a partial sheet nor a temporary file may remain. This also frees the space again for
    // the second format.
    EXPECT_TRUE(fs::is_empty(small.str())) << name_of(body);
  }
}

TEST_F(ExportCommand, XlsxWriteFailureRejectsWithTheSystemText) {
  dialogs.answer = temp.file("missing-folder/out.xlsx");
  EXPECT_EQ(failure(commands::export_to_xlsx, {{"jsonDataArray", kRows}}), "No such file or directory (os error 2)");
}

// Closing the window ends the program through std::quick_exit while an export may still be
// writing: its hidden temporary file must go with it.
TEST(ExportInterrupted, ClosingTheWindowMidExportLeavesNoFile) {
  test::TempFolder temp;
  const std::string sheet = temp.file("sheet.xlsx");
  const auto outcome = test::run_in_child([&] {
    // Built inside the child, so that the worker threads belong to the process that is about to
    // end.
    runtime::Runtime rt{{.workers = 2, .blocking_threads = 2}};
    test::RecordingEventSink events;
    RecordingDialogs dialogs;
    dialogs.answer = sheet;
    CommandContext context{rt, events, dialogs};
    json rows = json::array();
    // So many rows keep the export busy long enough for the child to end while it is still
    // running.
    for (int i = 0; i < 300000; ++i) rows.push_back({{"Title", "标题 " + std::to_string(i)}, {"Keywords", "a,b,c"}});
    std::string error;
    const auto args = read_command_args("export_to_xlsx", find_command("export_to_xlsx")->args,
                                        json{{"jsonDataArray", std::move(rows)}}, error);
    // The lambda captures nothing and takes its data as parameters, which the coroutine frame
    // keeps. Captures would live in the temporary closure, which is gone once this statement ends
    // while the export still runs.
    rt.spawn([](CommandContext& c, CommandArgs a) -> asio::awaitable<void> {
      co_await commands::export_to_xlsx(c, a);
    }(context, *args));
    // Wait until the export writes its temporary file, then end as main does when the window closes.
    for (int i = 0; i < 20000 && fs::is_empty(temp.path()); ++i) ::usleep(1000);
    // Code 3 means no file appeared within 20,000 waits of 1 ms, roughly 20 seconds. quick_exit
    // runs at_quick_exit handlers but no destructors of locals, so cleanup cannot rely on those.
    std::quick_exit(fs::is_empty(temp.path()) ? 3 : 0);
  });
  // Without this check an export that never began would also leave an empty folder and pass.
  ASSERT_EQ(outcome.exit_code, 0) << "the export never started writing";
  EXPECT_TRUE(fs::is_empty(temp.path())) << fs::directory_iterator(temp.path())->path();
}

}  // namespace
}  // namespace qk
