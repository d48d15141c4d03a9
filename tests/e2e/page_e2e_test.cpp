// The page in the real window: folder opening, the table, selection, exports and the message box.
#include "page_session.h"
#include "photo_folder.h"
#include "support/run_tool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

namespace qk::e2e {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Reads the rows now in the DOM, so only the table's current page, in the order shown. textContent
// gives back the plain characters of a name; a tag that had been parsed as markup would be missing
// from it.
json table_names(PageSession& page) {
  return page.js("return $('#iptcList tr.filerow .name-cell').map(function () { return this.textContent; }).get();");
}

// Always a string, so counts are compared as "25" and not 25. The selector travels as a script
// argument and needs no escaping. When it matches nothing, jQuery answers "", which fails the
// comparison without throwing.
std::string text_of(PageSession& page, const std::string& css) {
  return page.js("return $(arguments[0]).text();", json::array({css})).get<std::string>();
}

TEST(PageEndToEnd, FileNamesWithMarkupAreShownAsTextAndRunNothing) {
  PhotoFolder folder;
  // Three ways for a name to turn into markup: a bare tag whose error handler runs, a quote and
  // bracket that first close an attribute, and an entity that would change to a plain & if
  // decoded. None contains a slash, so each can be a file name.
  const std::set<std::string> names = {"<img src=x onerror=window.__pwned=1>.jpg",
                                       "\"><svg onload=window.__pwned=2>.png", "a&amp;b <b>bold.jpg"};
  for (const std::string& name : names) folder.add(name);

  // Declared after the folder and so destroyed before it: the program has ended when the folder's
  // destructor runs. The other tests keep the same order.
  PageSession page;
  page.past_sign_in();
  // Set before the folder is opened, because a handler in a name would run while the rows are
  // drawn.
  page.js("window.__pwned = undefined;");
  page.open_folder(folder.str());

  // Compared as sets, so the order of the rows does not matter here.
  const json shown = table_names(page);
  EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()), names);
  EXPECT_EQ(page.js("return window.__pwned === undefined;"), true);
  // Counts the elements the names would have created. A row template that gains an svg or b
  // element of its own would break this check.
  EXPECT_EQ(page.js("return document.querySelectorAll('#iptcList svg, #iptcList b, img[src=\"x\"]').length;"), 0);
  // Every row's path and tooltip are the names as they are.
  const json titles = page.js("return $('#iptcList tr.filerow').map(function () { "
                              "return this.getAttribute('data-filename') + '|' + this.querySelector('.name-cell').title; "
                              "}).get();");
  for (const json& entry : titles) {
    const std::string text = entry.get<std::string>();
    // No name holds a bar, so the first one separates the path from the tooltip: "x.jpg|x.jpg"
    // splits into two equal halves.
    const auto bar = text.find('|');
    EXPECT_EQ(text.substr(0, bar), text.substr(bar + 1));
    EXPECT_TRUE(names.count(text.substr(0, bar))) << text;
  }
  // The whole list is compared, which also proves that opening the folder asked for exactly one
  // dialog.
  EXPECT_EQ(page.dialog_requests(), json::array({{{"kind", "folder"}, {"title", "选择图片文件夹"}, {"defaultName", ""}}}));
}

TEST(PageEndToEnd, MessageBoxShowsTextLiterallyAndAnswersItsButtons) {
  PageSession page;
  page.past_sign_in();
  // The script returns at once and the answer arrives later through the promise. 'pending' marks
  // the time in between, since the real answers include 0, which a plain truth test would take for
  // no answer. Each case sets it again.
  const char* show = R"js(
    window.__answer = 'pending';
    window.electronAPI.dialogshowMessageBox(arguments[0], arguments[1], arguments[2], arguments[3], arguments[4])
      .then((index) => { window.__answer = index; });
  )js";
  // `answer` is the index into the button list 确定, 取消. Escape and the backdrop are expected to
  // give 0 although 取消 has index 1. `danger` tells whether the danger icon is shown: for warning
  // and error, not for info.
  struct Case {
    std::string kind;
    std::string action;  // a button label, "Escape" or "backdrop"
    int answer;
    bool danger;
  };
  for (const Case& c : {Case{"warning", "取消", 1, true}, Case{"warning", "Escape", 0, true},
                        Case{"info", "backdrop", 0, false}, Case{"error", "确定", 0, true}}) {
    // The arguments are title, text, kind, buttons and options; the url in the options is what the
    // help link checked below belongs to. Title and text both carry markup, so both places are
    // tested for literal display.
    page.js(show, json::array({"<b>标题</b>", "第一行 <img src=x onerror=window.__pwned=1>\n第二行", c.kind,
                               json::array({"确定", "取消"}), {{"url", "https://example.org/help"}}}));
    const json box = page.wait_for_message_box(c.kind);
    EXPECT_EQ(box["title"], "<b>标题</b>");
    EXPECT_EQ(box["text"], "第一行 <img src=x onerror=window.__pwned=1>\n第二行");
    EXPECT_EQ(box["buttons"], json::array({"确定", "取消"}));
    EXPECT_EQ(box["help"]["label"], "查看解决方法");
    EXPECT_EQ(box["danger"], c.danger) << c.kind;
    if (c.action == "Escape") {
      page.press_escape();
    } else if (c.action == "backdrop") {
      // The point must stay outside the box, near the window's corner, or the click would not
      // reach the backdrop.
      page.click_at(20, 20);
    } else {
      page.press_message_button(c.action);
    }
    // Needed for Escape and the backdrop, whose helpers return without waiting for the box to
    // close.
    page.wait_until("window.__answer !== 'pending'", "the box's answer");
    EXPECT_EQ(page.js("return window.__answer;"), c.answer) << c.action;
    EXPECT_EQ(page.js("return document.getElementById('qk-message-box') === null && window.__pwned === undefined;"), true);
  }
}

// Follows one session through loading, paging, selecting and filtering. The steps build on each
// other: the method chosen for the fee check still sets the price in the last block, and the page
// size set at the start decides every row count.
TEST(PageEndToEnd, TablePagesFiltersAndSelects) {
  PhotoFolder folder;
  // Zero-padded to photo-00 up to photo-24, so name order equals number order. Rows 03 and 04,
  // finished below, have to be on the first page for the row checks to find them.
  for (int i = 0; i < 25; ++i) folder.add("photo-" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".jpg");
  folder.finish(folder.file("photo-03.jpg"), normal_record("Sky", "Blue sky", {"sky", "sea", "cloud"}, "Landscapes"),
                "Sky", "Blue sky", {"sky", "sea", "cloud"});
  folder.finish(folder.file("photo-04.jpg"), getty_record("Hill", "A hill", {"hill", "green"}), "Hill", "A hill",
                {"hill", "green"});

  PageSession page;
  page.past_sign_in();
  // Chosen before the folder is opened, so the first load has to use it.
  page.choose("#selectpagesize", "20");
  // Whether the import overlay was shown while the folder was read.
  page.js(R"js(
    window.__overlaySeen = false;
    new MutationObserver(() => { if (!$('#fullscreen-gif').prop('hidden')) window.__overlaySeen = true; })
      .observe(document.getElementById('fullscreen-gif'), { attributes: true });
  )js");
  // The observer must be in place by now: open_folder returns only once the overlay is hidden
  // again, too late to see it shown.
  page.open_folder(folder.str());
  EXPECT_EQ(page.js("return window.__overlaySeen;"), true);
  EXPECT_EQ(text_of(page, "#fileTotalNumber"), "25");
  EXPECT_EQ(text_of(page, "#currentfilter"), "25");
  EXPECT_EQ(text_of(page, "#importedcount"), "25");
  // 25 files at 20 a page make two pages, with 20 rows on the first and 5 on the second.
  EXPECT_EQ(page.js("return $('#iptcList tr.filerow').length;"), 20) << "the page size the select shows";
  EXPECT_EQ(text_of(page, "#totalpage"), "2");
  EXPECT_EQ(page.js("return $('#selectall').prop('disabled');"), false);

  // The finished rows are drawn by their kind.
  const json kinds = page.js("return $('#iptcList tr.filerow').map(function () { "
                             "return this.getAttribute('data-filename') + ':' + this.getAttribute('data-kind'); }).get();");
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), "photo-03.jpg:normal"), kinds.end()) << kinds.dump();
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), "photo-04.jpg:getty"), kinds.end()) << kinds.dump();
  // The counts follow from the record of photo-03: "Sky" has 3 characters, "Blue sky" has 8, and
  // sky, sea, cloud are 3 keywords.
  EXPECT_EQ(page.js("return $('#iptcList tr[data-filename=\"photo-03.jpg\"] .state-count').map(function () { "
                    "return this.textContent; }).get();"),
            json::array({"共3个字符", "共8个字符", "共3个词"}));
  EXPECT_EQ(page.js("return $('#iptcList tr[data-filename=\"photo-04.jpg\"] .state-label').first().text();"),
            "英文Getty版 标题");

  // Paging.
  page.click("#prevPage");
  // Nothing should change on page 1, so there is no condition to wait for. The pause gives a wrong
  // page turn time to happen before the check.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(page.js("return $('#navigator').data('page');"), 1);
  page.click("#nextPage");
  page.wait_until("$('#navigator').data('page') === 2", "page 2");
  EXPECT_EQ(page.js("return $('#iptcList tr.filerow').length;"), 5);
  // 99 lies beyond the two pages, and the table is expected to stay on page 2.
  page.type("#page", "99");
  page.click("#goPage");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(page.js("return $('#navigator').data('page');"), 2);
  page.type("#page", "1");
  page.click("#goPage");
  page.wait_until("$('#navigator').data('page') === 1", "page 1");

  // Selecting rows survives paging; the fee follows the method.
  page.click("#iptcList tr.filerow:nth-child(2) .name-cell");
  // Waiting for each count before the next click keeps the two selections apart, so a failure
  // names the click that was lost.
  page.wait_until("$('#selectnumber').text() === '1'", "one selected");
  page.click("#iptcList tr.filerow:nth-child(3) .name-cell");
  page.wait_until("$('#selectnumber').text() === '2'", "two selected");
  // The fee is the selected rows times the price of the method: 2 rows cost 2 at first, 4 under
  // method 3 and 6 under method 4, that is 1, 2 and 3 a row.
  EXPECT_EQ(text_of(page, "#totalfee"), "2");
  page.click("#keywordsortingenhance2");
  page.wait_until("$('#totalfee').text() === '4'", "the fee of method 3");
  page.click("#gettyornormal2");
  page.wait_until("$('#totalfee').text() === '6'", "the fee of method 4");
  // Switching to Getty with the enhanced keywords on gives method 4, sets the language value to 0
  // and locks its switch.
  EXPECT_EQ(page.js("return [$('#method').val(), $('#enorcn').val(), $('#enorcn2').hasClass('locked')];"),
            json::array({"4", "0", true}));
  // Leaving page 1 and coming back draws its rows anew, so the marks checked next must come from
  // the remembered selection and not from the old elements.
  page.click("#nextPage");
  page.wait_until("$('#navigator').data('page') === 2", "page 2");
  page.click("#prevPage");
  page.wait_until("$('#navigator').data('page') === 1", "page 1");
  EXPECT_EQ(page.js("return $('#iptcList tr.filerow[data-selected=\"true\"]').length;"), 2);
  EXPECT_EQ(page.js("return $('#iptcList tr.filerow[data-selected=\"true\"] .checkbox img').length;"), 2);
  // `complete` is also true for an image that failed to load; a width above zero shows that the
  // picture was really decoded.
  page.wait_until("Array.from(document.querySelectorAll('#iptcList img[alt=\"预览\"]')).every((i) => i.complete && i.naturalWidth > 0)",
                  "the previews");
  page.screenshot("e2e-table-with-rows.png");

  // A filter change clears the selection; 全选 with 未完成 selects the unfinished rows of all pages.
  page.choose("#isdone", "1");
  // Both parts are awaited together: the two finished images are left, and the two rows selected
  // before are no longer counted.
  page.wait_until("$('#currentfilter').text() === '2' && $('#selectnumber').text() === '0'", "the done filter");
  EXPECT_EQ(page.js("return $('#iptcList tr.filerow').length;"), 2);
  page.choose("#isdone", "0");
  // 25 files less the 2 finished ones.
  page.wait_until("$('#currentfilter').text() === '23'", "the not-done filter");
  page.click("#selectall");
  // At 20 rows a page, 23 is more than the page shows, so the count proves that rows of the second
  // page are selected too.
  page.wait_until("$('#selectnumber').text() === '23'", "全选");
  // Method 4 is still chosen: 23 rows at 3 each make 69.
  EXPECT_EQ(text_of(page, "#totalfee"), "69");
  page.click("#unselectall");
  page.wait_until("$('#selectnumber').text() === '0'", "取消选择");
}

// Exports two normal records, one Getty record and one image without a record, then reads the
// files back to see which rows each sheet takes and what it writes in the columns.
TEST(PageEndToEnd, ExportsFinishedImagesToAgencySheets) {
  PhotoFolder folder;
  // Too long for the Adobe title column. The sheet is expected to use the description as title for
  // a.jpg, "Blue sky", but to fall back to the title "Long" for b.jpg.
  const std::string long_description(201, 'd');
  folder.finish(folder.add("a.jpg"), normal_record("Sky", "Blue sky", {"sky", "sea"}, "Landscapes"), "Sky", "Blue sky",
                {"sky", "sea"});
  folder.finish(folder.add("b.jpg"), normal_record("Long", long_description, {"long"}, "Cats"), "Long", long_description,
                {"long"});
  folder.finish(folder.add("g.jpg"), getty_record("Hill", "A hill", {"hill", "green"}), "Hill", "A hill",
                {"hill", "green"});
  folder.add("new.jpg");
  test::TempFolder out;

  PageSession page;
  page.past_sign_in();
  page.open_folder(folder.str());
  page.click("#export2sheet");
  page.wait_until("!$('#export2sheet_panel').prop('hidden')", "the export panel");
  page.screenshot("e2e-export-panel.png");

  const std::string adobe = out.file("adobe.csv");
  const std::string getty = out.file("getty.csv");
  const std::string all = out.file("all.xlsx");
  // One answer for each dialog, in the order of the clicks below; null is the cancel. A click
  // added or moved here needs its answer moved with it.
  page.answer_dialogs(json::array({adobe, getty, all, nullptr}));
  page.click("#export2adobe_csv");
  // The button is enabled again when its export has ended. Waiting for that before the next click
  // keeps the queued answers matched to their buttons.
  page.wait_until("!$('#export2adobe_csv').prop('disabled')", "the Adobe export");
  page.click("#export2getty");
  page.wait_until("!$('#export2getty').prop('disabled')", "the Getty export");
  page.click("#export2sheet_all");
  page.wait_until("!$('#export2sheet_all').prop('disabled')", "the XLSX export");
  page.click("#export2prompt");  // answered with a cancel: no file, no message
  page.wait_until("!$('#export2prompt').prop('disabled')", "the prompt export");
  EXPECT_EQ(page.message_box(), nullptr);

  const json requests = page.dialog_requests();
  // The folder dialog of open_folder comes first, then the four exports. The check is fatal
  // because the lines below index into the list.
  ASSERT_EQ(requests.size(), 5u) << requests.dump();
  EXPECT_EQ(requests[1]["defaultName"], "AdobeStockmy_data.csv");
  EXPECT_EQ(requests[2]["defaultName"], "Gettymy_data.csv");
  EXPECT_EQ(requests[3]["defaultName"], "export_data.xlsx");
  EXPECT_EQ(requests[4]["defaultName"], "Promptmy_data.csv");

  const std::string adobe_text = test::read_file_bytes(adobe);
  EXPECT_NE(adobe_text.find("Category,Filename,Keywords,Releases,Title\n"), std::string::npos) << adobe_text;
  // Landscapes is written as the number 11, the keywords are quoted because they contain a comma,
  // and the releases column stays empty.
  EXPECT_NE(adobe_text.find("11,a.jpg,\"sky,sea\",,Blue sky\n"), std::string::npos) << adobe_text;
  // Begins at the comma after the category, so the number written for "Cats" is left open.
  EXPECT_NE(adobe_text.find(",b.jpg,long,,Long\n"), std::string::npos) << adobe_text;
  const std::string getty_text = test::read_file_bytes(getty);
  // The whole file is compared: only the Getty record g.jpg may appear, neither the normal records
  // nor the image without one.
  EXPECT_EQ(getty_text, "brief code,country,created date,description,file name,keywords,title\n"
                        ",,,A hill,g.jpg,\"hill,green\",Hill\n");
  // Prints the sheet's title, then each row with its cells joined by bars. The script sits in
  // single quotes for the shell, so it must use double quotes only; the path is passed as an
  // argument.
  const test::ToolOutput sheet = test::run_tool(std::string(test::kPython) +
                                                " -c 'import openpyxl,sys; ws=openpyxl.load_workbook(sys.argv[1]).active; "
                                                "print(ws.title); [print(\"|\".join(str(c.value) for c in r)) for r in ws.iter_rows()]' " +
                                                test::shell_quote(all));
  // Fatal, because without a readable workbook the output checks would only repeat the failure.
  ASSERT_EQ(sheet.exit_code, 0) << sheet.err;
  EXPECT_NE(sheet.out.find("工作表1\n"), std::string::npos) << sheet.out;
  EXPECT_NE(sheet.out.find("adobe分类|hello分类|shutterstock分类|中文关键词|中文描述|中文标题|文件名|核心关键词|英语关键词|英语描述|英语标题"),
            std::string::npos)
      << sheet.out;
  EXPECT_NE(sheet.out.find("Landscapes|自然|Nature|天空,大海|大海上的蓝天|天空|a.jpg|天空|sky,sea|Blue sky|Sky"), std::string::npos)
      << sheet.out;

  // Leaving the panel clears the selection.
  page.click("#export2sheet_close");
  page.wait_until("$('#export2sheet_panel').prop('hidden') && $('#selectnumber').text() === '0'", "the panel to close");
}

// Opens the dialog for a normal, a Getty and a prompt record in turn and closes it each time, so
// fields left over from one kind would show up in the next.
TEST(PageEndToEnd, EditDialogShowsEachKindOfRecord) {
  PhotoFolder folder;
  json normal = normal_record("Sky", "Blue sky", {"sky", "sea", "cloud"}, "Landscapes");
  // Not among the select's options, which is why the selected index is expected to be -1 below.
  normal["shutterstock_category"] = "Not a category";
  folder.finish(folder.add("a.jpg"), normal, "Sky", "Blue sky", {"sky", "sea", "cloud"});
  // The record's description differs from the one passed beside it. The dialog must show the
  // record's, with its tags as text.
  folder.finish(folder.add("g.jpg"), getty_record("Hill", "A hill <b>green</b>", {"hill", "green"}), "Hill", "A hill",
                {"hill", "green"});
  const json prompt = {{"tallowmere", "tallowmere"}, {"prompt1", "a cat"}, {"prompt2", "a dog"}, {"prompt3", "sea"},
                       {"prompt4", "hill"}, {"prompt5", "sky"}, {"method", 2}, {"iskeywords", 0},
                       {"isgetty", 0},      {"enorcn", 0}};
  // The size matters: the prompts are expected to end in --ar 192:108, the image's own width and
  // height, not reduced to 16:9.
  folder.finish(folder.add("p.jpg", 192, 108), prompt, "", "", {});
  folder.add("new.jpg");

  PageSession page;
  if (const std::string missing = page.missing_command({"get_data_to_edit"}); !missing.empty())
    GTEST_SKIP() << missing << " has no body in this build";
  page.past_sign_in();
  page.open_folder(folder.str());
  const auto open_row = [&](const std::string& file) {
    page.click("#iptcList tr[data-filename=\"" + file + "\"] .detailmodify");
  };

  // A row without keywords does not open the dialog.
  open_row("new.jpg");
  // The page's alert blocks scripts, so wait_until cannot be used here. The alert is read and
  // accepted through WebDriver before the next script runs.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(page.driver().command("GET", "/alert/text"), "当前图片未获取关键词，请先获取关键词");
  page.driver().command("POST", "/alert/accept");
  EXPECT_EQ(page.js("return $('#single_image_edit_panel').prop('hidden');"), true);

  open_row("a.jpg");
  page.wait_until("!$('#single_image_edit_panel').prop('hidden')", "the dialog of a normal record");
  EXPECT_EQ(page.js("return [$('#single_image_edit_panel_title_en').val(), $('#len_title_en').text(),"
                    " $('#single_image_edit_panel_keywords_en').val(), $('#count_keywords_en').text(),"
                    " $('#single_image_edit_panel_keywords_cn').val(), $('#single_image_edit_panel_Adobe_category').val(),"
                    " $('#single_image_edit_panel_Shutterstock_category').prop('selectedIndex'),"
                    " $('#single_image_edit_panel_title_cn').is(':visible'), $('#iptcList tr.editing').attr('data-filename')];"),
            json::array({"Sky", "3", "sky,sea,cloud", "3", "天空,大海", "Landscapes", -1, true, "a.jpg"}));
  page.wait_until("document.getElementById('edit_keywords_preview').complete", "the preview");
  page.screenshot("e2e-edit-dialog.png");
  page.click("#single_image_edit_panel_close_01");

  open_row("g.jpg");
  page.wait_until("!$('#single_image_edit_panel').prop('hidden')", "the dialog of a Getty record");
  // A Getty record hides the Chinese title and the Adobe category. The zero counts b elements,
  // showing that the description was not parsed as markup.
  EXPECT_EQ(page.js("return [$('#single_image_edit_panel_description_en').val(), $('#single_image_edit_panel_title_cn').is(':visible'),"
                    " $('#single_image_edit_panel_Adobe_category').is(':visible'), document.querySelectorAll('#single_image_edit_panel b').length];"),
            json::array({"A hill <b>green</b>", false, false, 0}));
  page.click("#single_image_edit_panel_close_01");

  open_row("p.jpg");
  page.wait_until("!$('#single_image_edit_panel').prop('hidden')", "the dialog of prompts");
  EXPECT_EQ(page.js("return [1, 2, 3, 4, 5].map((i) => $('#single_image_edit_panel_prompt' + i).val());"),
            json::array({"a cat --ar 192:108", "a dog --ar 192:108", "sea --ar 192:108", "hill --ar 192:108",
                         "sky --ar 192:108"}));
  EXPECT_EQ(page.js("return $('#edit_keywords_panel').prop('hidden');"), true);
  page.click("#single_image_edit_panel_close_2");
  // Closing also empties the file path, so the dialog no longer points at the image it showed.
  EXPECT_EQ(page.js("return [$('#single_image_edit_panel').prop('hidden'), $('#single_image_edit_panel_filepath').val()];"),
            json::array({true, ""}));
}

// The panel and its button are shown by script, without going through a rename, so only the way
// out is tested.
TEST(PageEndToEnd, PanelsCanBeLeftWhenTheirReloadFails) {
  PageSession page;
  page.past_sign_in();
  // No folder opened yet: the reload behind 返回 fails, the panel is left and the failure shown.
  page.js("$('#rename').prop('hidden', false); $('#rename_back').prop('hidden', false);");
  page.click("#rename_back");
  const json box = page.wait_for_message_box("the reload failure");
  EXPECT_EQ(box["title"], "重新载入失败");
  // Error 2 is "no such file or directory" on Linux. Only the code is checked, not the words
  // around it.
  EXPECT_NE(box["text"].get<std::string>().find("(os error 2)"), std::string::npos) << box.dump();
  page.press_message_button("确定");
  EXPECT_EQ(page.js("return $('#rename').prop('hidden');"), true);
}

TEST(PageEndToEnd, RenameConfirmationIsCancelledByEscapeAndBackdrop) {
  PageSession page;
  page.past_sign_in();
  for (const char* way : {"Escape", "取消"}) {
    page.click("#renamesha");
    const json box = page.wait_for_message_box("the rename confirmation");
    EXPECT_EQ(box["title"], "请确认！");
    EXPECT_EQ(box["danger"], false);
    if (std::string(way) == "Escape") {
      page.press_escape();
      // press_escape does not wait by itself, and the next round clicks a button that the open box
      // would cover.
      page.wait_until("!document.getElementById('qk-message-box')", "the box to close");
    } else {
      page.press_message_button(way);
    }
    // The panel should stay hidden, so there is no event to wait for; the pause lets a wrongly
    // accepted rename open it.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(page.js("return $('#rename').prop('hidden');"), true) << way;
  }
}

}  // namespace
}  // namespace qk::e2e
