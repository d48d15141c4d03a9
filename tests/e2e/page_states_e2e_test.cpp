// What the page shows after the user's actions: signing in again, the account menu, the end of a
// batch, a failed row, saving an edited record, an export without rows.
#include "page_session.h"
#include "photo_folder.h"
#include "support/run_tool.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qk::e2e {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The account as signed in, without the service: the sign-in check and balance succeed and the
// saved state names `user`.
void sign_in_as(PageSession& page, const json& user) {
  // Replaces three functions of the page's API, so a reload would undo it. The arrow functions
  // have no `arguments` of their own: arguments[0] is the script's argument, `user`, even when
  // getUser is called later.
  page.js(R"js(
    const api = window.electronAPI;
    api.checkLogin = () => Promise.resolve(true);
    api.getbalance = () => Promise.resolve({ balance: 1000, getuncountedfee: 0, isoverdue: false });
    api.getUser = () => Promise.resolve(arguments[0]);
  )js",
          json::array({user}));
}

// Counting from 100 keeps the names equally long, so photo-100 to photo-114 sort by number.
void add_photos(PhotoFolder& folder, int count) {
  for (int i = 0; i < count; ++i) folder.add("photo-" + std::to_string(100 + i) + ".jpg");
}

// Brings the page into one state, Getty with 15 rows selected, then signs in with a saved state
// that differs, and checks that each control follows the saved one.
TEST(PageStates, SigningInAgainPutsSwitchesFeeAndPageSizeInStep) {
  PhotoFolder folder;
  add_photos(folder, 15);
  PageSession page;
  page.past_sign_in();
  page.open_folder(folder.str());
  page.click("#selectall");
  page.wait_until("$('#selectnumber').text() === '15'", "全选");
  page.click("#gettyornormal2");
  // 15 selected rows at 2 each.
  page.wait_until("$('#totalfee').text() === '30'", "the fee of Getty");

  // Signed out and in again: the saved state names 写中, 常规, 关键词 and 20 rows a page.
  sign_in_as(page, {{"email", "photographer@example.com"}, {"selectpagesize", 20}, {"enorcn", 1},
                    {"gettyornormal", 1}, {"keywordsorprompt", 1}});
  // Runs the sign-in check again, now against the replaced functions.
  page.js("window.checkLoginStatus();");
  page.wait_until("$('#user-name').text() === 'photographer@example.com'", "the signed-in view");
  page.wait_until("$('#iptcList tr.filerow').length === 15", "the table at 20 rows a page");
  // The selection is kept and priced anew: 15 rows at 1 each under method 0. The saved value 1 for
  // `gettyornormal` means the normal version, shown as field value 0 with the switch off and its
  // left label active. 15 rows at 20 a page leave one page.
  EXPECT_EQ(page.js("return [$('#method').val(), $('#gettyornormal').val(), $('#enorcn').val(), $('#totalfee').text(),"
                    " $('#gettyornormal2').hasClass('on'), $('#enorcn2').hasClass('on'), $('#enorcn2').hasClass('locked'),"
                    " $('#gettyornormal2 .switch-label.left').hasClass('active'), $('#selectpagesize').val(),"
                    " $('#totalpage').text()];"),
            json::array({"0", "0", "1", "15", false, false, false, true, "20", "1"}));
}

TEST(PageStates, AccountMenuClosesWhenAnEntryIsChosen) {
  PageSession page;
  page.past_sign_in();
  for (const char* entry : {"#getbalance", "#gotoSite"}) {
    page.click("#myDropdownBtn");
    page.wait_until("$('#myDropdown').hasClass('show')", "the menu to open");
    page.click(entry);
    // The position check that follows asks for the topmost element at the middle of 打开文件夹. A menu
    // still lying over it, even an invisible one that takes clicks, would be found instead.
    page.wait_until("!$('#myDropdown').hasClass('show')", std::string("the menu to close after ") + entry);
    // 打开文件夹 below the menu takes clicks again.
    EXPECT_EQ(page.js("const r = document.getElementById('openFolder').getBoundingClientRect();"
                      "return document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2).id;"),
              "openFolder")
        << entry;
  }
}

// 9 unfinished and 3 finished images make 12, enough for two pages of 10, while the finished ones
// alone fill less than one.
TEST(PageStates, EndedBatchSaysSoAndTheTableStaysWithinItsPages) {
  PhotoFolder folder;
  add_photos(folder, 9);
  for (const char* name : {"done-1.jpg", "done-2.jpg", "done-3.jpg"})
    folder.finish(folder.add(name), normal_record("Sky", "Blue sky", {"sky"}, "Landscapes"), "Sky", "Blue sky", {"sky"});
  PageSession page;
  page.past_sign_in();
  page.open_folder(folder.str());

  // Page 2 asked for while the finished rows fill one page: the last page is shown.
  page.js("window.loadfromsqlite(2, 1, 10);");
  page.wait_until("$('#currentfilter').text() === '3' && $('#iptcList tr.filerow').length === 3",
                  "the finished rows on the last page");
  EXPECT_EQ(page.js("return [$('#navigator').data('page'), $('#totalpage').text()];"), json::array({1, "1"}));
  // Filter 2 brings back all 12 images, which the batch needs.
  page.js("window.loadfromsqlite(1, 2, 10);");
  page.wait_until("$('#currentfilter').text() === '12'", "every row");

  sign_in_as(page, json::object());
  // Stands in for the keyword service: each image succeeds after 20 ms, so the batch runs through
  // its asynchronous steps without a network.
  page.js("window.electronAPI.getNormalKeywords = () => "
          "new Promise((resolve) => setTimeout(() => resolve({ writefile: 'success' }), 20));");
  page.click("#selectall");
  // 12 is more than the 10 rows of a page, so the batch covers images that are not shown.
  page.wait_until("$('#selectnumber').text() === '12'", "全选");
  page.click("#getkeywords_batch");
  page.wait_until("!$('#batch_result_panel').prop('hidden')", "the batch panel");
  // Kept as scripts, not values, because the heading is read once before the start and once after
  // the end.
  const std::string heading = "return $('#batch_result_panel h2').text();";
  const std::string line = "return $('#batch_result_panel p').first().text();";
  EXPECT_EQ(page.js(heading), "批量处理中英文关键词，写入中文关键词进行中");
  page.click("#startbatch");
  const json finished = page.wait_for_message_box("the end of the batch");
  EXPECT_EQ(finished["title"], "处理完成！");
  EXPECT_EQ(page.js(heading), "批量处理中英文关键词，写入中文关键词已完成");
  EXPECT_EQ(page.js(line), "已处理12张图片，共12张图片。");
  page.screenshot("e2e-batch-finished.png");
  page.press_message_button("确定");
  page.screenshot("e2e-batch-panel-ended.png");
  page.click("#closebatchpanel");
  // Closing the panel also sets the filter to 0, the unfinished images.
  page.wait_until("$('#batch_result_panel').prop('hidden') && $('#isdone').val() === '0'", "the panel to close");
}

TEST(PageStates, LongFailureTextKeepsItsRowOnOneLine) {
  PhotoFolder folder;
  for (int i = 0; i < 3; ++i) folder.add("a-long-file-name-straight-from-the-camera-IMG_2024050" + std::to_string(i) + ".jpg");
  PageSession page;
  page.past_sign_in();
  page.open_folder(folder.str());
  // The heights are measured next. An image still loading could change them later and look like a
  // row that grew.
  page.wait_until("Array.from(document.querySelectorAll('#iptcList img[alt=\"预览\"]')).every((i) => i.complete)",
                  "the previews");
  const std::string rows = "return $('#iptcList tr.filerow').map(function () { return this.offsetHeight; }).get();";
  const json heights = page.js(rows);

  std::string failure;
  // 40 times 47 characters give 1880, far more than a cell can show on one line.
  for (int i = 0; i < 40; ++i) failure += "The keyword service could not write this file, ";
  sign_in_as(page, json::object());
  // Only 'success' is used for a good result in these tests; this text in `writefile` is the
  // failure the row must show.
  page.js("window.electronAPI.getNormalKeywords = () => Promise.resolve({ writefile: arguments[0], error: 'detail' });",
          json::array({failure}));
  // nth-child counts all children of the parent, not just the file rows. The row clicked here is
  // the first file row, which the checks below look up with first().
  page.click("#iptcList tr.filerow:nth-child(2) .get-keywords");
  page.wait_for_message_box("the failure");
  page.press_message_button("确定");
  page.wait_until("$('#iptcList tr.filerow').first().children('.error-cell').is(':visible')", "the error cell");

  EXPECT_EQ(page.js(rows), heights) << "a row grew with its failure text";
  // The cell joins a fixed text, the `writefile` text, a space, the error and a final space.
  // `failure` ends in a space itself, so two spaces stand before "detail".
  const std::string whole = "文件写入关键词失败，请检查文件或联系客服" + failure + " detail ";
  // The tooltip repeats the full text, so a cell cut to one line loses nothing.
  EXPECT_EQ(page.js("const cell = $('#iptcList tr.filerow').first().children('.error-cell');"
                    "return [cell.text(), cell.attr('title')];"),
            json::array({whole, whole}));
  // Equal top offsets mean that the two buttons stand side by side. A scroll width within the
  // window's width means that the long text did not widen the page.
  EXPECT_EQ(page.js("const buttons = $('#iptcList tr.filerow').first().find('.action-cell button');"
                    "return buttons.eq(0).offset().top === buttons.eq(1).offset().top"
                    " && document.documentElement.scrollWidth <= window.innerWidth;"),
            true)
      << "the buttons stack or the table is wider than the window";
  page.screenshot("e2e-row-with-failure.png");
}

// A select that lacks the stored category has nothing selected. Saving what the selects hold would
// then lose the value, so the test saves once untouched and once after changing a single category.
TEST(PageStates, SavingKeepsCategoriesTheSelectsCannotShow) {
  PhotoFolder folder;
  json record = normal_record("Sky", "Blue sky", {"sky", "sea"}, "Cats");
  record["shutterstock_category"] = "Not a category";
  const std::string image = folder.add("a.jpg");
  folder.finish(image, record, "Sky", "Blue sky", {"sky", "sea"});
  PageSession page;
  if (const std::string missing = page.missing_command({"get_data_to_edit", "save_single_image"}); !missing.empty())
    GTEST_SKIP() << missing << " has no body in this build";
  page.past_sign_in();
  page.open_folder(folder.str());
  // Notes the data of each save and then calls the real function with the same arguments, so the
  // file is still written and the page gets the real result.
  page.js(R"js(
    const api = window.electronAPI;
    const save = api.savesingleimage;
    window.__saved = [];
    api.savesingleimage = function (method, path, data) { window.__saved.push(data); return save.apply(this, arguments); };
  )js");
  page.click("#iptcList tr[data-filename=\"a.jpg\"] .detailmodify");
  page.wait_until("!$('#single_image_edit_panel').prop('hidden')", "the edit dialog");

  // Reads the latest save. The categories are sent twice, as fields and inside the JSON text of
  // `usercomment`, and both copies must agree.
  const std::string saved = "const d = window.__saved[window.__saved.length - 1]; const r = JSON.parse(d.usercomment);"
                            "return [d.adobe_category, d.shutterstock_category, r.adobe_category, r.shutterstock_category];";
  page.click("#single_image_edit_panel_save");
  // The alert has to be gone before the next script can run.
  page.accept_alert("保存成功");
  EXPECT_EQ(page.js(saved), json::array({"Cats", "Not a category", "Cats", "Not a category"}));

  // A category the user chose is saved; the untouched one keeps its value.
  page.choose("#single_image_edit_panel_Adobe_category", "Animals");
  page.click("#single_image_edit_panel_save");
  page.accept_alert("保存成功");
  EXPECT_EQ(page.js(saved), json::array({"Animals", "Not a category", "Animals", "Not a category"}));
  // Reads the image with another program, which shows that the saved record reached the file and
  // not just the page's call.
  const test::ToolOutput comment = test::run_tool("exiftool -s3 -UserComment " + test::shell_quote(image));
  EXPECT_NE(comment.out.find("Not a category"), std::string::npos) << comment.out;
  EXPECT_NE(comment.out.find("Animals"), std::string::npos) << comment.out;
}

// Neither image has a record, so the four CSV exports must report that there is nothing to export,
// even after a file name was chosen.
TEST(PageStates, CsvExportWithoutFinishedImagesSaysSo) {
  PhotoFolder folder;
  add_photos(folder, 2);
  test::TempFolder out;
  PageSession page;
  page.past_sign_in();
  page.open_folder(folder.str());
  page.click("#export2sheet");
  page.wait_until("!$('#export2sheet_panel').prop('hidden')", "the export panel");
  for (const char* button : {"export2adobe_csv", "export2shutterstock_csv", "export2getty", "export2prompt"}) {
    const std::string file = out.file(std::string(button) + ".csv");
    // Each button gets its own path, so a file found later can only come from that export.
    page.answer_dialogs(json::array({file}));
    page.click(std::string("#") + button);
    const json box = page.wait_for_message_box(button);
    EXPECT_EQ(box["title"], "提示") << button;
    EXPECT_EQ(box["text"], "没有数据可导出") << button;
    page.press_message_button("确定");
    // No file may be left behind, not even an empty one or one with just the headings.
    EXPECT_FALSE(std::filesystem::exists(file)) << button;
  }
  // A cancelled save dialog says nothing.
  page.answer_dialogs(json::array({nullptr}));
  page.click("#export2getty");
  page.wait_until("!$('#export2getty').prop('disabled')", "the cancelled export");
  // Without finished images a chosen path brings up the message, a cancel does not: the cancel is
  // handled before the empty result is reported.
  EXPECT_EQ(page.message_box(), nullptr);
}

}  // namespace
}  // namespace qk::e2e
