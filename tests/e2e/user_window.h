#pragma once
#include "child_process.h"
#include "services/account/user_state.h"
#include "support/run_tool.h"
#include "support/temp_folder.h"
#include "webdriver_session.h"

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>

namespace qk::e2e {

// The whole program as a user meets it: started on its own, with no driver, in a real window on
// a virtual display with a window manager, signed in by an earlier session, and handled with the
// mouse and the keyboard (xdotool). Its choosers and message boxes are the real ones.
class UserWindow {
 public:
  // `service_url` and `ca_file` name the account service; `token` and `user` are what the
  // earlier session left in the token file and the saved user state.
  UserWindow(const std::string& service_url, const std::string& ca_file, const std::string& token,
             const services::account::UserState& user);
  UserWindow(const UserWindow&) = delete;
  UserWindow& operator=(const UserWindow&) = delete;

  pid_t program() const { return program_.pid(); }
  bool program_ended() { return program_.has_ended(); }
  // The web processes the program shows its page in.
  std::set<pid_t> web_processes() const;

  // Runs xdotool on the window's display with `arguments` (shell words).
  test::ToolOutput xdotool(const std::string& arguments) const;
  // The visible windows titled `title`; waits up to `timeout` for at least `at_least` of them.
  int visible_windows(const std::string& title, int at_least = 1,
                      std::chrono::seconds timeout = std::chrono::seconds(60)) const;
  // Waits until no visible window is titled `title`; false after `timeout`.
  bool wait_until_gone(const std::string& title, std::chrono::seconds timeout = std::chrono::seconds(30)) const;
  // Clicks at a point of the page, in page pixels from its top left corner.
  void click_page(int x, int y) const;
  // In a chooser titled `title`, types `path` into its location entry and presses Enter, as a
  // user does.
  void choose_path(const std::string& title, const std::string& path) const;
  // Closes the chooser titled `title` with Escape, as a user who changed their mind does.
  void cancel_chooser(const std::string& title) const;
  // The program's loopback port, once it serves.
  int loopback_port(std::chrono::seconds timeout = std::chrono::seconds(60)) const;

  // Saves the screen as it looks now to `name` in the build folder.
  void screenshot(const std::string& name) const;
  // The colour shown at a point of the page now, as "#RRGGBB".
  std::string page_colour(int x, int y) const;
  // How much the shades of a rectangle of the page differ now (the standard deviation of its
  // grey levels, 0 to 1): 0 for a rectangle of one colour, well above it where rows are drawn.
  double page_spread(int x, int y, int width, int height) const;

 private:
  // The visible windows titled `title`, one identifier a line; the first of them, or empty.
  std::string windows_titled(const std::string& title) const;
  std::string first_window(const std::string& title) const;
  // Brings the chooser titled `title` to the front, so that it takes the keys typed.
  void activate_chooser(const std::string& title) const;
  // Captures a rectangle of the page and answers what ImageMagick's `format` makes of it.
  std::string page_capture(int x, int y, int width, int height, const std::string& format) const;

  test::TempFolder home_;
  VirtualDisplay display_;
  ChildProcess window_manager_;
  ChildProcess program_;
};

// The title of the program's window and of its message boxes.
inline constexpr const char* kProgramTitle = "Quarvelin Keywords Tool";

}  // namespace qk::e2e
