// The whole program as a user meets it, in a real window with its real choosers and message
// boxes: a user who takes a while in a dialog, and a page whose process dies under the window.
#include "http_client.h"
#include "photo_folder.h"
#include "support/fake_service/account_routes.h"
#include "support/fake_service/fake_web_service.h"
#include "support/fake_service/happy_path.h"
#include "user_window.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace qk::e2e {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// WebKit lets go of the script context of the page's messages when it has been idle for ten
// seconds, checked every ten seconds; a user who looks for a folder takes longer than both.
constexpr auto kUserLooksAround = 21s;
constexpr const char* kFolderChooser = "选择图片文件夹";

// Points of the page, in page pixels, at its default size.
constexpr int kOpenFolderX = 1585, kOpenFolderY = 77;   // 打开文件夹
constexpr int kFirstEditX = 1213, kFirstEditY = 173;    // 单独编辑 of the first row

bool eventually(const std::function<bool()>& holds, std::chrono::seconds timeout = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(200ms);
  }
  return true;
}

// True once the program's catalogue holds `file` (looked up through its loopback server).
bool catalogued(int port, const std::string& file) {
  try {
    const HttpResponse found = http_request(port, "POST", "/api/getsingleFilebyfilename", json{{"filename", file}}.dump());
    return found.status == 200 && found.body.find(file) != std::string::npos;
  } catch (const std::exception&) {
    return false;
  }
}

class UserWindowTest : public ::testing::Test {
 protected:
  UserWindowTest() {
    test::install_happy_path(service_);
    for (int i = 0; i < 4; ++i) folder_.add("kite-" + std::to_string(i) + ".jpg", 320, 240);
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

  // Presses 打开文件夹 until the folder chooser shows: the button answers once the page is ready.
  bool open_folder_chooser() {
    for (int attempt = 0; attempt < 12; ++attempt) {
      window_->click_page(kOpenFolderX, kOpenFolderY);
      if (window_->visible_windows(kFolderChooser, 1, 5s) == 1) return true;
    }
    return false;
  }

  test::FakeWebService service_;
  PhotoFolder folder_;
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
  // The notice over the window says what happened.
  EXPECT_EQ(window_->visible_windows(kProgramTitle, 2), 2) << "no notice";
  window_->screenshot("e2e-user-page-restarted.png");
  window_->xdotool("key Return");
  EXPECT_TRUE(eventually([&] { return window_->visible_windows(kProgramTitle, 0, 0s) == 1; }));
  window_->screenshot("e2e-user-page-after-restart.png");
  EXPECT_FALSE(window_->program_ended()) << "the program ended";
}

}  // namespace
}  // namespace qk::e2e
