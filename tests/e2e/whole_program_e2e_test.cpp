// The whole program as a new user tries it, against the fake web service: sign in, open a folder,
// page and filter, keywords for one image and for the selection, the edit dialog, translation,
// rename, exports, sign out. The files on disk are checked afterwards.
#include "page_session.h"
#include "photo_folder.h"
#include "support/fake_service/fake_web_service.h"
#include "support/fake_service/happy_path.h"
#include "support/run_tool.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

namespace qk::e2e {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string sha1_hex(const std::string& text) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char byte : digest) {
    out.push_back(hex[byte >> 4]);
    out.push_back(hex[byte & 15]);
  }
  return out;
}

// The keyword result the fake answers for a normal-method request.
json normal_result(const std::string& file) {
  return {{"title_en", "Quiet mountain lake at dawn with mist over the water " + file},
          {"title_cn", "黎明时分雾气笼罩的宁静山湖"},
          {"description_en", "A quiet mountain lake at dawn, mist drifting over calm water and pine trees."},
          {"description_cn", "黎明时分宁静的山湖，薄雾飘过平静的水面和松树。"},
          {"keywords_en", {"lake", "mountain", "dawn", "mist", "water", "pine", "calm", "nature"}},
          {"keywords_cn", {"湖泊", "山", "黎明", "雾", "水", "松树", "平静", "自然"}},
          {"keykeywords_en", {"lake", "dawn"}},
          {"keykeywords_cn", {"湖泊", "黎明"}},
          {"coreKeywords", {"lake"}},
          {"hellorf_category", {"自然"}},
          {"adobe_category", "Landscapes"},
          {"shutterstock_category", "Nature"}};
}

// Counts the keyword requests in flight at once.
struct KeywordRoute {
  std::atomic<int> in_flight{0};
  std::atomic<int> most{0};
  std::atomic<int> served{0};

  void install(test::FakeWebService& service) {
    service.route("POST", "/normal", [this](const test::RecordedRequest& request) {
      const int now = ++in_flight;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(150ms);  // a service that takes its time
      const json sent = json::parse(request.body, nullptr, false);
      const std::string file = sent.is_object() ? sent.value("filename", std::string("unknown")) : "unknown";
      --in_flight;
      ++served;
      return test::ScriptedReply::json({{"message", "ok"}, {"result", normal_result(file)}});
    });
  }
};

std::string exif_field(const std::string& path, const std::string& field) {
  const test::ToolOutput out = test::run_tool("exiftool -s3 -" + field + " " + test::shell_quote(path));
  std::string text = out.out;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST(WholeProgram, NewUserSignsInKeywordsEditsTranslatesRenamesExportsAndSignsOut) {
  test::FakeWebService service;
  test::install_happy_path(service);
  KeywordRoute keywords;
  keywords.install(service);

  PhotoFolder folder;
  std::vector<std::string> originals;
  for (int i = 0; i < 24; ++i) originals.push_back(folder.add("lake-" + std::to_string(100 + i) + ".jpg", 480, 320));
  test::TempFolder exports;

  PageSession page({{"QK_ACCOUNT_SERVICE_URL", service.base_url()}, {"QK_EXTRA_CA_FILE", service.ca_file()}});
  const std::string missing =
      page.missing_command({"check_login", "login", "logout", "get_balance", "get_user", "get_normal_keywords",
                            "get_data_to_edit", "save_single_image", "translation", "rename_sha"});
  if (!missing.empty()) GTEST_SKIP() << missing << " has no body in this build";

  // Signed out: the sign-in panel.
  page.wait_until("!$('#login').prop('hidden') && $('#loading').prop('hidden')", "the sign-in panel");
  // Under load the page may fall back to its stored version text; either way a version shows.
  page.wait_until("/^v1\\.0\\.[0-9]+$/.test($('#login_verson').text())", "the version line");
  page.screenshot("e2e-signed-out.png");

  // A refused sign-in says so, clears the password and lets the user try again.
  service.script_once("POST", "/auth/login", test::ScriptedReply::json({{"status", 401}, {"message", "密码错误"}}, 401));
  page.type("#email", "photographer@example.com");
  page.type("#password", "wrong");
  page.click("#loginButton");
  const json refused = page.wait_for_message_box("the refused sign-in");
  EXPECT_EQ(refused["title"], "登录失败!");
  page.press_message_button("确定");
  page.wait_until("!$('#loginButton').prop('disabled')", "the sign-in button");
  EXPECT_EQ(page.js("return $('#password').val();"), "");

  page.type("#password", "secret");
  page.click("#loginButton");
  // The account's name and the cleared password arrive after the balance: the sign-in ends with them.
  page.wait_until("$('#login').prop('hidden') && $('#balance').text() === '1200' && "
                  "$('#user-name').text() === 'photographer@example.com' && $('#password').val() === ''",
                  "the signed-in view");
  EXPECT_EQ(page.js("return [$('#getuncountedfee').text(), $('#user-name').text(), $('#password').val()];"),
            json::array({"7", "photographer@example.com", ""}));

  // The folder, behind the import overlay; the page size the user's state names (20).
  page.open_folder(folder.str());
  EXPECT_EQ(page.js("return $('#selectpagesize').val();"), "20");
  EXPECT_EQ(page.js("return $('#iptcList tr.filerow').length;"), 20);
  page.choose("#selectpagesize", "10");
  page.wait_until("$('#iptcList tr.filerow').length === 10 && $('#totalpage').text() === '3'", "10 rows a page");
  // The navigator sits below rows whose previews are still loading and moving it, so its buttons
  // are pressed through the page rather than at a point of the window.
  page.js("document.getElementById('nextPage').click();");
  page.wait_until("$('#navigator').data('page') === 2", "page 2");
  page.js("document.getElementById('prevPage').click();");
  page.wait_until("$('#navigator').data('page') === 1", "page 1");

  // Keywords for one image from its row.
  const std::string first = page.js("return $('#iptcList tr.filerow').first().attr('data-filepath');").get<std::string>();
  page.click("#iptcList tr.filerow:nth-child(2) .get-keywords");  // the header row comes first
  page.wait_until("$('#iptcList tr.filerow').first().attr('data-kind') === 'normal'", "the first row's keywords", 60s);
  EXPECT_EQ(page.js("return $('#iptcList tr.filerow').first().find('.state-label').first().text();"), "中文标题");
  EXPECT_EQ(exif_field(first, "XMP-dc:Title"), "黎明时分雾气笼罩的宁静山湖");

  // Keywords for the selection: every image not done yet (23), at most 15 calls in flight.
  page.choose("#isdone", "0");
  page.wait_until("$('#currentfilter').text() === '23'", "the not-done filter");
  page.click("#selectall");
  page.wait_until("$('#selectnumber').text() === '23' && $('#totalfee').text() === '23'", "全选 and its fee");
  page.click("#getkeywords_batch");
  page.wait_until("!$('#batch_result_panel').prop('hidden')", "the batch panel");
  EXPECT_EQ(page.js("return $('#batch_result_panel_title').text();"), "批量处理中英文关键词，写入中文关键词");
  page.click("#startbatch");
  const json finished = page.wait_for_message_box("the end of the batch");
  EXPECT_EQ(finished["title"], "处理完成！") << finished.dump();
  EXPECT_EQ(finished["text"], "批量处理完成！共成功处理 23 个项目，失败 0 个。");
  EXPECT_EQ(page.js("return [$('#batch_current_index').text(), $('#successcount').text()];"), json::array({"23", "23"}));
  EXPECT_LE(keywords.most.load(), 15);
  EXPECT_GT(keywords.most.load(), 1) << "the batch runs its calls side by side";
  EXPECT_EQ(keywords.served.load(), 24) << "each image is asked for once";
  page.press_message_button("确定");
  page.click("#closebatchpanel");
  page.wait_until("$('#batch_result_panel').prop('hidden') && $('#selectnumber').text() === '0'", "the panel to close");
  page.choose("#isdone", "2");
  page.wait_until("$('#currentfilter').text() === '24' && $('#iptcList tr.filerow[data-kind=\"normal\"]').length === 10",
                  "every row done");

  // The edit dialog: change the English title and save.
  page.click("#iptcList tr.filerow:nth-child(3) .detailmodify");
  page.wait_until("!$('#single_image_edit_panel').prop('hidden')", "the edit dialog");
  const std::string edited = page.js("return $('#single_image_edit_panel_filepath').val();").get<std::string>();
  EXPECT_EQ(page.js("return $('#single_image_edit_panel_title_cn').val();"), "黎明时分雾气笼罩的宁静山湖");
  EXPECT_EQ(page.js("return $('#single_image_edit_panel_Adobe_category').val();"), "Landscapes");
  page.wait_until("document.getElementById('edit_keywords_preview').complete", "the preview");
  page.screenshot("e2e-edit-dialog.png");
  page.type("#single_image_edit_panel_title_en", "Edited lake title for the agencies");
  page.type("#single_image_edit_panel_keywords_cn", "湖泊，山 , ,黎明");
  page.click("#single_image_edit_panel_save");
  EXPECT_NO_THROW(page.accept_alert("保存成功"));
  EXPECT_EQ(page.js("return $('#single_image_edit_panel').prop('hidden');"), false) << "the dialog stays open";
  page.click("#single_image_edit_panel_close_01");
  EXPECT_EQ(exif_field(edited, "XMP-dc:Subject"), "湖泊, 山, 黎明");
  const std::string comment = exif_field(edited, "UserComment");
  EXPECT_NE(comment.find("Edited lake title for the agencies"), std::string::npos) << comment;

  // Translation to English, then back through 返回 (the folder is read again).
  page.click("#cn2en");
  page.wait_until("!$('#translang_back').prop('hidden')", "the translation");
  EXPECT_EQ(page.js("return $('#isdone_translate').prop('hidden');"), false);
  page.click("#translang_back");
  page.wait_until("$('#translang').prop('hidden') && $('#fullscreen-gif').prop('hidden') && "
                  "$('#iptcList tr.filerow').first().find('.state-label').first().text() === '英文标题'",
                  "the folder read again in English", 60s);
  EXPECT_EQ(exif_field(edited, "XMP-dc:Title"), "Edited lake title for the agencies");

  // Rename after confirming.
  page.click("#renamesha");
  page.wait_for_message_box("the rename confirmation");
  page.press_message_button("确定");
  page.wait_until("!$('#rename_back').prop('hidden')", "the rename");
  EXPECT_EQ(page.js("return $('#rename_result').text();"), "已改名 24 张图片，未能改名 0 张。");
  page.click("#rename_back");
  page.wait_until("$('#rename').prop('hidden') && $('#fullscreen-gif').prop('hidden') && "
                  "$('#iptcList tr.filerow').length === 10 && $('#iptcList tr.filerow').first().attr('data-filename').length === 44",
                  "the renamed folder", 60s);
  std::set<std::string> expected_names;
  for (const std::string& path : originals) expected_names.insert(sha1_hex(path) + ".jpg");
  std::set<std::string> on_disk;
  for (const auto& entry : fs::directory_iterator(folder.str())) on_disk.insert(entry.path().filename().string());
  EXPECT_EQ(on_disk, expected_names);

  // Exports: the Adobe CSV and the whole sheet as XLSX, through the save dialog.
  const std::string adobe = exports.file("adobe.csv");
  const std::string all = exports.file("all.xlsx");
  page.click("#export2sheet");
  page.wait_until("!$('#export2sheet_panel').prop('hidden')", "the export panel");
  page.answer_dialogs(json::array({adobe, all}));
  page.click("#export2adobe_csv");
  page.wait_until("!$('#export2adobe_csv').prop('disabled')", "the Adobe export");
  page.click("#export2sheet_all");
  page.wait_until("!$('#export2sheet_all').prop('disabled')", "the XLSX export");
  EXPECT_EQ(page.message_box(), nullptr);
  const std::string csv = test::read_file_bytes(adobe);
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 25) << csv;
  EXPECT_EQ(csv.rfind("Category,Filename,Keywords,Releases,Title\n", 0), 0u) << csv;
  EXPECT_NE(csv.find("11," + sha1_hex(edited) + ".jpg,"), std::string::npos) << csv;
  const test::ToolOutput sheet = test::run_tool(std::string(test::kPython) +
                                                " -c 'import openpyxl,sys; ws=openpyxl.load_workbook(sys.argv[1]).active; "
                                                "print(ws.max_row)' " + test::shell_quote(all));
  EXPECT_EQ(sheet.out, "25\n") << sheet.err;
  page.click("#export2sheet_close");
  page.wait_until("$('#export2sheet_panel').prop('hidden')", "the export panel to close");

  // Sign out.
  page.click("#myDropdownBtn");
  page.click("#logoutButton");
  page.wait_until("!$('#login').prop('hidden')", "the sign-in panel again");
  EXPECT_EQ(page.js("return $('#password').val();"), "");
}

}  // namespace
}  // namespace qk::e2e
