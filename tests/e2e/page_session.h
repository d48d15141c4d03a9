#pragma once
#include "webdriver_session.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qk::e2e {

// The whole program on its own virtual display, driven like a user drives it: clicks and typing
// through WebDriver, dialogs answered through the automation hooks. Its saved state lives in a
// private data folder, removed at the end.
class PageSession {
 public:
  explicit PageSession(const std::map<std::string, std::string>& extra_env = {});
  ~PageSession();
  PageSession(const PageSession&) = delete;
  PageSession& operator=(const PageSession&) = delete;

  WebDriverSession& driver() { return *driver_; }
  const std::filesystem::path& data_home() const { return data_home_; }

  nlohmann::json js(const std::string& script, const nlohmann::json& args = nlohmann::json::array());
  nlohmann::json js_async(const std::string& script, const nlohmann::json& args = nlohmann::json::array());
  // Waits until `condition` (a script expression) is true; throws with `what` after `timeout`.
  void wait_until(const std::string& condition, const std::string& what,
                  std::chrono::milliseconds timeout = std::chrono::seconds(60));

  // Waits until the start-up check has decided, then puts the sign-in panel aside, for tests
  // that are about the table, not the account.
  void past_sign_in();
  // Opens `folder` through 打开文件夹 and waits until its rows are shown.
  void open_folder(const std::string& folder);
  // Waits for the page's alert, checks its text and accepts it.
  void accept_alert(const std::string& expected);

  void click(const std::string& css);
  void click_at(int x, int y);  // a mouse click at a point of the window
  void press_escape();
  void type(const std::string& css, const std::string& text);
  // Chooses `value` in a select element.
  void choose(const std::string& select_css, const std::string& value);

  // The message box now shown: {"title", "text", "buttons", "help"}; null when none is shown.
  nlohmann::json message_box();
  nlohmann::json wait_for_message_box(const std::string& what);
  void press_message_button(const std::string& label);

  // Queues answers for the next dialogs (a path, or null for a cancel).
  void answer_dialogs(const nlohmann::json& answers);
  nlohmann::json dialog_requests();
  nlohmann::json hook(const nlohmann::json& message);
  // The first of `commands` that has no body in this build, or empty when all have one.
  std::string missing_command(const std::vector<std::string>& commands);

  // Saves the window as it looks now to `name` in the build folder; answers the file's path.
  std::string screenshot(const std::string& name);

 private:
  std::filesystem::path data_home_;
  std::unique_ptr<VirtualDisplay> display_;
  std::unique_ptr<WebDriverSession> driver_;
};

}  // namespace qk::e2e
