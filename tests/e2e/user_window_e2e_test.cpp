// The whole program as a user meets it, in a real window with its real choosers and message
// boxes: a user who takes a while in a dialog, and a page whose process dies under the window.
#include "http_client.h"
#include "photo_folder.h"
#include "support/fake_service/account_routes.h"
#include "support/fake_service/fake_web_service.h"
#include "support/fake_service/happy_path.h"
#include "support/fake_service/keyword_routes.h"
#include "user_window.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace qk::e2e {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// WebKit lets go of the script context of the page's messages when it has been idle for ten
// seconds, checked every ten seconds; a user who looks for a folder takes longer than both.
constexpr auto kUserLooksAround = 21s;
constexpr const char* kFolderChooser = "选择图片文件夹";

// Points of the page, in page pixels, at its default size.
constexpr int kOpenFolderX = 1585, kOpenFolderY = 77;        // 打开文件夹
constexpr int kFirstEditX = 1213, kFirstEditY = 173;         // 单独编辑 of the first row
constexpr int kSelectAllX = 41, kSelectAllY = 77;            // 全选
constexpr int kSelectNoneX = 118, kSelectNoneY = 77;         // 取消选择
constexpr int kWriteKeywordsX = 1127, kWriteKeywordsY = 77;  // 写关键词
constexpr int kStartX = 757, kStartY = 568;                  // 开始 of the keyword run's panel
constexpr int kStartEdgeX = 736;                              // 开始's face, left of its label
constexpr int kCloseRunX = 889, kCloseRunY = 568;            // 关闭 of the keyword run's panel
constexpr int kRenameX = 1397, kRenameY = 77;                // 随机改名
constexpr int kConfirmX = 1006, kConfirmY = 544;             // 确定 of the page's box that asks to go on
// The rename's panel: its result and 返回 below its heading, blank while the rename runs.
constexpr int kRenameResultX = 700, kRenameResultY = 495, kRenameResultWidth = 260, kRenameResultHeight = 70;
// The rows of the table: a band of the page below its tool bar, one colour while no row is drawn.
constexpr int kRowsX = 20, kRowsY = 150, kRowsWidth = 1600, kRowsHeight = 200;
// The 标题, 描述 and 关键词 cells of the table's four rows, left of where the row buttons move while the
// cells are empty.
constexpr int kResultsX = 540, kResultsY = 150, kResultsWidth = 500, kResultsHeight = 250;
// The page's primary buttons, 开始 among them, while they can be pressed.
constexpr const char* kPrimaryColour = "#028BBF";
// How long the keyword service holds its answers where a test needs them held: well past the
// page's return, and below the program's time-out of 30 s for one request.
constexpr auto kHeldAnswers = 20s;
// How soon a button of the page that came back opens its chooser: well within that hold.
constexpr auto kChooserOpensWithin = 8s;

bool eventually(const std::function<bool()>& holds, std::chrono::seconds timeout = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(200ms);
  }
  return true;
}

// The program's catalogue row of `file` (looked up through its loopback server), or null.
json catalogue_row(int port, const std::string& file) {
  try {
    const HttpResponse found = http_request(port, "POST", "/api/getsingleFilebyfilename", json{{"filename", file}}.dump());
    if (found.status != 200) return nullptr;
    return json::parse(found.body).value("filedata", json(nullptr));
  } catch (const std::exception&) {
    return nullptr;
  }
}

bool catalogued(int port, const std::string& file) { return !catalogue_row(port, file).is_null(); }

// True when `path` is a whole JPEG: every row decodes without a warning.
bool whole(const std::string& path) {
  const test::ToolOutput decoded = test::run_tool("djpeg " + test::shell_quote(path) + " > /dev/null");
  return decoded.exit_code == 0 && decoded.err.empty();
}

// The title an outside reader finds in `path`; empty when there is none.
std::string title_of(const std::string& path) {
  return test::run_tool("exiftool -s3 -XMP-dc:Title " + test::shell_quote(path)).out;
}

class UserWindowTest : public ::testing::Test {
 protected:
  UserWindowTest() {
    test::install_happy_path(service_);
    for (int i = 0; i < kPhotos; ++i) folder_.add(photo(i), 320, 240);
    names_ = folder_.names();
  }

  // Signed in by an earlier session. A page that starts signed in asks for the balance twice:
  // the sign-in check takes it, then the account header; it has started once both arrived.
  static constexpr size_t kBalancesAPageStartAsksFor = 2;

  void start() {
    const test::FakeAccount account;
    services::account::UserState user;
    user.user_id = account.userid.dump();
    user.email = account.email;
    window_.emplace(service_.base_url(), service_.ca_file(), account.token, user);
    ASSERT_TRUE(service_.wait_for_requests(test::account_paths::kBalance, kBalancesAPageStartAsksFor, 60s))
        << "the page never asked for the balance";
  }

  // Presses with `press` until `took` holds, as a user presses again on a page still busy; false
  // after a dozen presses.
  bool press_until(const std::function<void()>& press, const std::function<bool()>& took) {
    for (int attempt = 0; attempt < 12; ++attempt) {
      press();
      if (eventually(took, 5s)) return true;
    }
    return false;
  }
  bool click_until(int x, int y, const std::function<bool()>& took) {
    return press_until([&] { window_->click_page(x, y); }, took);
  }

  // Presses 打开文件夹 until the folder chooser shows: the button answers once the page is ready.
  bool open_folder_chooser() {
    return click_until(kOpenFolderX, kOpenFolderY, [&] { return window_->visible_windows(kFolderChooser, 1, 0s) == 1; });
  }

  static constexpr int kPhotos = 4;
  static std::string photo(int i) { return "kite-" + std::to_string(i) + ".jpg"; }

  // True when the catalogue's row of every photo, under the name it has now, holds `holds`.
  bool every_row(int port, const std::function<bool(const json&)>& holds) {
    for (const std::string& name : names_) {
      const json row = catalogue_row(port, name);
      if (row.is_null() || !holds(row)) return false;
    }
    return true;
  }

  // Kills the page's web process and waits for the page that comes back: a new web process whose
  // signed-in page has asked for the balance, as a starting page does.
  void kill_page_and_wait_for_its_return() {
    const std::set<pid_t> before = window_->web_processes();
    ASSERT_EQ(before.size(), 1u) << "the page's web process was not found";
    const size_t balances = service_.requests_to(test::account_paths::kBalance).size();
    ASSERT_EQ(::kill(*before.begin(), SIGKILL), 0);
    // A new page in a new process: signed in, it asks the back end, which answers from the
    // sign-in it kept, and the page goes on to ask for the balance.
    ASSERT_TRUE(eventually([&] {
      const std::set<pid_t> now = window_->web_processes();
      return now.size() == 1 && *now.begin() != *before.begin();
    })) << "no new web process";
    ASSERT_TRUE(service_.wait_for_requests(test::account_paths::kBalance, balances + kBalancesAPageStartAsksFor, 60s))
        << "the page never came back";
  }

  // Answers the notice that says the page was loaded again, as a user does.
  void answer_restart_notice() {
    ASSERT_EQ(window_->visible_windows(kProgramTitle, 2), 2) << "no notice";
    window_->xdotool("key Return");
    ASSERT_TRUE(eventually([&] { return window_->visible_windows(kProgramTitle, 0, 0s) == 1; })) << "the notice stayed";
  }

  // True once the page draws rows in its table.
  bool rows_drawn() const { return window_->page_spread(kRowsX, kRowsY, kRowsWidth, kRowsHeight) > 0.05; }
  // How much the result cells of the rows differ in shade: more where titles, descriptions and
  // keywords are written in them.
  double results_spread() const { return window_->page_spread(kResultsX, kResultsY, kResultsWidth, kResultsHeight); }
  static constexpr double kResultsShown = 0.05;

  // Opens the folder through the real chooser, as a user does; the catalogue then holds it.
  void open_folder(int port) {
    ASSERT_TRUE(open_folder_chooser()) << "the folder chooser never opened";
    window_->choose_path(kFolderChooser, folder_.str() + "/");
    ASSERT_TRUE(window_->wait_until_gone(kFolderChooser)) << "the chooser stayed open";
    ASSERT_TRUE(eventually([&] { return every_row(port, [](const json&) { return true; }); }))
        << "the folder was never read";
  }

  // 全选, then 写关键词 until its panel offers 开始: 全选 waits for the import, the panel for the
  // balance.
  void select_all_and_open_keyword_panel(int port) {
    ASSERT_TRUE(click_until(kSelectAllX, kSelectAllY, [&] {
      return every_row(port, [](const json& row) { return row["isselected"] == 1; });
    })) << "全选 selected nothing";
    ASSERT_TRUE(click_until(kWriteKeywordsX, kWriteKeywordsY, [&] {
      return window_->page_colour(kStartEdgeX, kStartY) == kPrimaryColour;
    })) << "the keyword run's panel never offered 开始";
  }

  // Once the run has ended: its result box closed (Escape) and its panel closed with 关闭, which
  // clears the selection.
  void close_keyword_run(int port) {
    const auto close = [&] {
      window_->xdotool("key Escape");
      window_->click_page(kCloseRunX, kCloseRunY);
    };
    ASSERT_TRUE(press_until(close, [&] {
      return every_row(port, [](const json& row) { return row["isselected"] == 0; });
    })) << "the keyword run's panel never closed";
  }

  // The photos whose keyword results the catalogue holds as written.
  size_t rows_done(int port) {
    return static_cast<size_t>(std::count_if(names_.begin(), names_.end(), [&](const std::string& name) {
      return catalogue_row(port, name).value("isdone", 0) == 1;
    }));
  }

  // Starts a keyword run on every photo while the keyword service holds each answer for `hold`,
  // and kills the page's process once the first photo was asked about.
  void kill_page_during_keyword_run(int port, std::chrono::seconds hold) {
    ASSERT_NO_FATAL_FAILURE(select_all_and_open_keyword_panel(port));
    service_.script("POST", test::keyword_paths::kNormal,
                    test::keyword_reply(test::plausible_keyword_result(test::keyword_paths::kNormal)).after(hold));
    window_->click_page(kStartX, kStartY);
    ASSERT_TRUE(service_.wait_for_requests(test::keyword_paths::kNormal, 1, 60s)) << "the run never started";
    ASSERT_NO_FATAL_FAILURE(kill_page_and_wait_for_its_return());
  }

  // A keyword run on every photo, as a user runs it: 全选, 写关键词, 开始, and once the service was
  // asked about each photo and every result is written, the run closed.
  void run_keywords_on_every_photo(int port) {
    ASSERT_NO_FATAL_FAILURE(select_all_and_open_keyword_panel(port));
    const size_t asked = service_.requests_to(test::keyword_paths::kNormal).size();
    window_->click_page(kStartX, kStartY);
    ASSERT_TRUE(service_.wait_for_requests(test::keyword_paths::kNormal, asked + names_.size(), 60s))
        << "the run asked the keyword service for too few photos";
    ASSERT_TRUE(eventually([&] { return every_row(port, [](const json& row) { return row["isdone"] == 1; }); }))
        << "the results were never written";
    ASSERT_NO_FATAL_FAILURE(close_keyword_run(port));
  }

  test::FakeWebService service_;
  PhotoFolder folder_;
  std::vector<std::string> names_;  // the photos' file names: as made, then as a rename left them
  std::optional<UserWindow> window_;
};

TEST_F(UserWindowTest, DialogsHeldOpenLongThenAnsweredAndWorkGoesOn) {
  start();
  const int port = window_->loopback_port();

  // The folder chooser, left open while the user looks for the folder.
  ASSERT_TRUE(open_folder_chooser()) << "the folder chooser never opened";
  std::this_thread::sleep_for(kUserLooksAround);
  window_->choose_path(kFolderChooser, folder_.str() + "/");
  ASSERT_TRUE(window_->wait_until_gone(kFolderChooser)) << "the chooser stayed open";
  ASSERT_TRUE(eventually([&] { return catalogued(port, "kite-3.jpg"); })) << "the folder was never read";

  // A message box over the window, read for a long while: the first row has no keywords yet.
  window_->click_page(kFirstEditX, kFirstEditY);
  ASSERT_EQ(window_->visible_windows(kProgramTitle, 2), 2) << "no message box";
  std::this_thread::sleep_for(kUserLooksAround);
  window_->xdotool("key Return");
  ASSERT_TRUE(eventually([&] { return window_->visible_windows(kProgramTitle, 0, 0s) == 1; })) << "the box stayed open";
  window_->screenshot("e2e-user-folder-opened.png");  // the table, drawn before the box

  // The user goes on: the same folder again, chosen at once, while WebKit renews its context.
  std::this_thread::sleep_for(kUserLooksAround);
  ASSERT_TRUE(open_folder_chooser()) << "the folder chooser did not open again";
  window_->choose_path(kFolderChooser, folder_.str() + "/");
  ASSERT_TRUE(window_->wait_until_gone(kFolderChooser));
  std::this_thread::sleep_for(kUserLooksAround);
  EXPECT_FALSE(window_->program_ended()) << "the program ended";
  EXPECT_TRUE(catalogued(port, "kite-0.jpg"));
}

TEST_F(UserWindowTest, PageWhoseProcessDiesIsLoadedAgainWithTheSignInKept) {
  start();
  ASSERT_NO_FATAL_FAILURE(kill_page_and_wait_for_its_return());
  // The notice over the window says what happened.
  EXPECT_EQ(window_->visible_windows(kProgramTitle, 2), 2) << "no notice";
  window_->screenshot("e2e-user-page-restarted.png");
  window_->xdotool("key Return");
  EXPECT_TRUE(eventually([&] { return window_->visible_windows(kProgramTitle, 0, 0s) == 1; }));
  window_->screenshot("e2e-user-page-after-restart.png");
  EXPECT_FALSE(window_->program_ended()) << "the program ended";
}

// Keyword runs one after another, each followed by a pause longer than WebKit keeps an idle
// script context, as a photographer works through an afternoon; the program started as a user
// starts it, no driver anywhere.
TEST_F(UserWindowTest, KeywordRunsOneAfterAnotherAsAUserRunsThem) {
  start();
  const int port = window_->loopback_port();
  constexpr int kRuns = 3;
  for (int run = 1; run <= kRuns; ++run) {
    SCOPED_TRACE("keyword run " + std::to_string(run));
    ASSERT_NO_FATAL_FAILURE(open_folder(port));  // each run starts from the whole folder, as a user opens it again
    ASSERT_NO_FATAL_FAILURE(run_keywords_on_every_photo(port));
    if (run == 1) window_->screenshot("e2e-user-keyword-run.png");
    std::this_thread::sleep_for(kUserLooksAround);
    ASSERT_FALSE(window_->program_ended()) << "the program ended";
  }
  for (int i = 0; i < kPhotos; ++i) {
    EXPECT_TRUE(whole(folder_.file(photo(i)))) << photo(i);
    EXPECT_FALSE(title_of(folder_.file(photo(i))).empty()) << photo(i);
  }
}

// The page's process dies while the keyword service's answers are on their way. The program
// lives on, the answers already asked for are written, and the page that comes back shows the
// open folder's table with them.
TEST_F(UserWindowTest, PageDyingWithKeywordAnswersInFlightComesBackWithTheFolder) {
  start();
  const int port = window_->loopback_port();
  ASSERT_NO_FATAL_FAILURE(open_folder(port));
  const auto table_drawn = [&] { return rows_drawn(); };
  ASSERT_TRUE(eventually(table_drawn)) << "the table was never drawn";
  ASSERT_NO_FATAL_FAILURE(kill_page_during_keyword_run(port, 4s));
  // Every photo the service was asked about is written, and whole.
  const size_t asked = service_.requests_to(test::keyword_paths::kNormal).size();
  ASSERT_TRUE(eventually([&] { return rows_done(port) >= asked; })) << "answers asked for were never written";
  int written = 0;
  for (int i = 0; i < kPhotos; ++i) {
    const std::string path = folder_.file(photo(i));
    EXPECT_TRUE(whole(path)) << photo(i);
    if (catalogue_row(port, photo(i)).value("isdone", 0) != 1) continue;
    ++written;
    EXPECT_FALSE(title_of(path).empty()) << photo(i);
  }
  EXPECT_EQ(static_cast<size_t>(written), asked);

  // The notice is closed, and the page shows the folder's table again.
  ASSERT_NO_FATAL_FAILURE(answer_restart_notice());
  EXPECT_TRUE(eventually(table_drawn)) << "the page came back without the folder's table";
  window_->screenshot("e2e-user-page-back-with-folder.png");

  // The user goes on from the page that came back: a new selection and a keyword run.
  window_->click_page(kSelectNoneX, kSelectNoneY);
  ASSERT_TRUE(eventually([&] { return every_row(port, [](const json& row) { return row["isselected"] == 0; }); }))
      << "取消选择 did nothing";
  ASSERT_NO_FATAL_FAILURE(run_keywords_on_every_photo(port));
  EXPECT_FALSE(window_->program_ended()) << "the program ended";
}

// The page's process dies while the folder chooser is open; the user, who sees the chooser still
// there, chooses the folder. The page that came back opens it, as the button would have.
TEST_F(UserWindowTest, FolderChosenWhileThePageWasGoneIsOpenedByThePageThatCameBack) {
  start();
  const int port = window_->loopback_port();
  ASSERT_TRUE(open_folder_chooser()) << "the folder chooser never opened";
  ASSERT_NO_FATAL_FAILURE(kill_page_and_wait_for_its_return());

  // The notice over the window is answered first: while it is open it holds the keyboard.
  ASSERT_NO_FATAL_FAILURE(answer_restart_notice());
  window_->choose_path(kFolderChooser, folder_.str() + "/");
  ASSERT_TRUE(window_->wait_until_gone(kFolderChooser)) << "the chooser stayed open";
  ASSERT_TRUE(eventually([&] { return every_row(port, [](const json&) { return true; }); }))
      << "the folder chosen was never read";
  EXPECT_TRUE(eventually([&] { return rows_drawn(); })) << "the page did not show the folder chosen";
  window_->screenshot("e2e-user-folder-chosen-across-restart.png");
  EXPECT_FALSE(window_->program_ended()) << "the program ended";
}

// The page's process dies while the keyword service holds its answers. The page that comes back
// answers the user at once, without waiting for those answers: 打开文件夹 opens the chooser while
// they are still held. Once they are written its table shows the folder with them.
TEST_F(UserWindowTest, PageThatCameBackAnswersWhileTheDeadPagesKeywordAnswersAreHeld) {
  start();
  const int port = window_->loopback_port();
  ASSERT_NO_FATAL_FAILURE(open_folder(port));
  ASSERT_NO_FATAL_FAILURE(kill_page_during_keyword_run(port, kHeldAnswers));
  ASSERT_NO_FATAL_FAILURE(answer_restart_notice());

  // The user opens a folder on the page that came back, then changes their mind.
  const auto pressed = std::chrono::steady_clock::now();
  ASSERT_TRUE(open_folder_chooser()) << "the folder chooser never opened";
  const auto waited = std::chrono::steady_clock::now() - pressed;
  EXPECT_EQ(service_.answered(test::keyword_paths::kNormal), 0u) << "the chooser waited for the dead page's answers";
  EXPECT_LT(waited, kChooserOpensWithin)
      << "the chooser opened " << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()
      << " ms after 打开文件夹";
  window_->cancel_chooser(kFolderChooser);
  ASSERT_TRUE(window_->wait_until_gone(kFolderChooser)) << "the chooser stayed open";

  // The answers arrive; every photo the service was asked about gets its title.
  service_.reset_scripts();
  service_.release_delayed_replies();
  ASSERT_TRUE(eventually([&] { return rows_done(port) >= service_.requests_to(test::keyword_paths::kNormal).size(); }))
      << "the answers asked for were never written";
  for (const std::string& name : names_) {
    const json row = catalogue_row(port, name);
    if (row.value("isdone", 0) == 1) {
      EXPECT_TRUE(row.value("title", json()).is_string()) << name;
    }
  }
  EXPECT_TRUE(eventually([&] { return rows_drawn(); })) << "the page that came back shows no table";
  window_->screenshot("e2e-user-page-back-usable.png");
  EXPECT_FALSE(window_->program_ended()) << "the program ended";
}

// The page's process dies while the keyword service holds its answers, and on the page that came
// back the user opens the same folder again before they arrive: its table shows the photos without
// results. Once the answers are written the table shows them, with nothing more done by the user.
TEST_F(UserWindowTest, SameFolderOpenedAgainOnThePageThatCameBackShowsTheLateAnswers) {
  start();
  const int port = window_->loopback_port();
  ASSERT_NO_FATAL_FAILURE(open_folder(port));
  ASSERT_NO_FATAL_FAILURE(kill_page_during_keyword_run(port, kHeldAnswers));
  ASSERT_NO_FATAL_FAILURE(answer_restart_notice());

  ASSERT_NO_FATAL_FAILURE(open_folder(port));
  ASSERT_TRUE(eventually([&] { return rows_drawn(); })) << "the folder opened again was never shown";
  ASSERT_EQ(service_.answered(test::keyword_paths::kNormal), 0u) << "the answers came before the folder was opened again";
  const double without_results = results_spread();
  window_->screenshot("e2e-user-reopened-before-answers.png");

  service_.reset_scripts();
  service_.release_delayed_replies();
  const size_t asked = service_.requests_to(test::keyword_paths::kNormal).size();
  ASSERT_TRUE(eventually([&] { return rows_done(port) >= asked; })) << "the answers asked for were never written";
  EXPECT_TRUE(eventually([&] { return results_spread() > without_results + kResultsShown; }, 10s))
      << "the table still shows no results (" << without_results << " before, " << results_spread() << " now)";
  window_->screenshot("e2e-user-reopened-late-answers.png");
  EXPECT_FALSE(window_->program_ended()) << "the program ended";
}

// The photos are renamed through the page and its process dies before the user leaves the rename
// with 返回. The page that comes back shows the photos under their new names, and a keyword run
// on them writes every one.
TEST_F(UserWindowTest, PhotosRenamedBeforeThePageDiedAreShownUnderTheirNewNames) {
  start();
  const int port = window_->loopback_port();
  ASSERT_NO_FATAL_FAILURE(open_folder(port));
  const std::vector<std::string> before = names_;

  // 随机改名, confirmed in the page's box; the photos on disk take their new names and the rename's
  // panel shows its result above 返回, which the user has not pressed when the page dies.
  ASSERT_TRUE(click_until(kRenameX, kRenameY,
                          [&] { return window_->page_colour(kConfirmX, kConfirmY) == kPrimaryColour; }))
      << "no box asked to confirm the rename";
  ASSERT_TRUE(click_until(kConfirmX, kConfirmY, [&] {
    names_ = folder_.names();
    return names_.size() == before.size() &&
           std::none_of(names_.begin(), names_.end(), [&](const std::string& name) {
             return std::find(before.begin(), before.end(), name) != before.end();
           });
  })) << "the photos were never renamed";
  ASSERT_TRUE(eventually([&] {
    return window_->page_spread(kRenameResultX, kRenameResultY, kRenameResultWidth, kRenameResultHeight) > 0.05;
  }))
      << "the rename's result was never shown";
  ASSERT_NO_FATAL_FAILURE(kill_page_and_wait_for_its_return());
  ASSERT_NO_FATAL_FAILURE(answer_restart_notice());

  // The page that came back reads the folder as it is now.
  ASSERT_TRUE(eventually([&] { return every_row(port, [](const json&) { return true; }); }))
      << "the page that came back never listed the renamed photos";
  for (const std::string& name : before) EXPECT_FALSE(catalogued(port, name)) << name << " is listed still";
  EXPECT_TRUE(eventually([&] { return rows_drawn(); })) << "the page that came back shows no table";
  window_->screenshot("e2e-user-renamed-across-restart.png");

  ASSERT_NO_FATAL_FAILURE(run_keywords_on_every_photo(port));
  for (const std::string& name : names_) {
    EXPECT_TRUE(whole(folder_.file(name))) << name;
    EXPECT_FALSE(title_of(folder_.file(name)).empty()) << name;
  }
  EXPECT_FALSE(window_->program_ended()) << "the program ended";
}

}  // namespace
}  // namespace qk::e2e
