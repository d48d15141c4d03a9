/*
 * Starts the program in a temporary home on a virtual display, with a saved sign-in already in its
 * data folder, and then handles it purely from outside. Input goes through xdotool, while what the
 * program does is read from /proc, from the list of listening sockets and from captures of the
 * screen. Windows are looked up by title again for each action, so no identifier is kept that
 * could go stale. Waits poll every 200 ms against a steady clock and look at least once, even with
 * a time-out of zero.
 */
#include "user_window.h"

#include "platform/storage/json_file_store.h"
#include "services/account/account_settings.h"
#include "services/account/saved_state.h"
#include "services/account/token_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace qk::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool numeric(const std::string& name) { return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos; }

// The parent and the short name of process `pid`, from /proc; nothing once it is gone.
std::optional<std::pair<pid_t, std::string>> parent_and_name(const fs::path& process) {
  std::ifstream stat(process / "stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  // The name may itself hold spaces and parentheses, so it runs from the first "(" to the last
  // ")". In "4242 (WebKitWebProces) S 4100 ..." these are at 5 and 21: the name is the 15
  // characters between them, and the rest, read from 23, gives state S and parent 4100.
  const size_t open = line.find('(');
  const size_t close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 2 > line.size()) return std::nullopt;
  std::istringstream rest(line.substr(close + 2));
  char state = 0;
  pid_t parent = -1;
  rest >> state >> parent;
  // A zombie has ended and merely waits to be reaped, so it counts as gone.
  if (state == 'Z') return std::nullopt;
  return std::make_pair(parent, line.substr(open + 1, close - open - 1));
}

}  // namespace

UserWindow::UserWindow(const std::string& service_url, const std::string& ca_file, const std::string& token,
                       const services::account::UserState& user)
    : window_manager_({"openbox"}, {{"DISPLAY", display_.name()}}) {
  const fs::path data = fs::path(home_.str()) / "data";
  const fs::path app_data = data / "com.quarvelin.tallowmere";  // the program's data folder
  fs::create_directories(app_data);
  // The token and the user state are written before the program starts, so that it finds them as
  // an earlier session would have left them.
  services::account::write_token_file((app_data / services::account::kTokenFileName).string(), token,
                                      services::account::kTokenFileKey);
  services::account::save_user_state_into(*platform::JsonFileStore::open(app_data / services::account::kUserStateStoreName),
                                          user);
  // XDG_DATA_HOME is the parent of the folder filled above, which is what leads the program to
  // those files. Settings and cache also stay inside the temporary home.
  program_ = ChildProcess({QK_PROGRAM},
                          {{"DISPLAY", display_.name()},
                           {"NO_AT_BRIDGE", "1"},
                           {"XDG_DATA_HOME", data.string()},
                           {"XDG_CONFIG_HOME", home_.str() + "/config"},
                           {"XDG_CACHE_HOME", home_.str() + "/cache"},
                           {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
                           {"QK_ACCOUNT_SERVICE_URL", service_url},
                           {"QK_EXTRA_CA_FILE", ca_file}});
  if (visible_windows(kProgramTitle) < 1) throw std::runtime_error("the program's window never showed");
}

std::set<pid_t> UserWindow::web_processes() const {
  std::set<pid_t> found;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    if (!numeric(entry.path().filename())) continue;
    const auto process = parent_and_name(entry.path());
    // The kernel cuts process names to 15 characters, so "WebKitWebProcess" appears without its
    // last letter. Only direct children of the program are counted.
    if (process && process->first == program() && process->second.rfind("WebKitWebProces", 0) == 0)
      found.insert(static_cast<pid_t>(std::stoi(entry.path().filename())));
  }
  return found;
}

test::ToolOutput UserWindow::xdotool(const std::string& arguments) const {
  return test::run_tool("DISPLAY=" + display_.name() + " xdotool " + arguments);
}

// xdotool reads the name as a regular expression; the anchors keep longer titles that merely
// contain this one from matching.
std::string UserWindow::windows_titled(const std::string& title) const {
  return xdotool("search --onlyvisible --name " + test::shell_quote("^" + title + "$")).out;
}

std::string UserWindow::first_window(const std::string& title) const {
  const std::string found = windows_titled(title);
  return found.substr(0, found.find('\n'));
}

int UserWindow::visible_windows(const std::string& title, int at_least, std::chrono::seconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const std::string found = windows_titled(title);
    // xdotool prints one identifier a line, so "123\n456\n" counts as 2. With `at_least` 0 the
    // first count is returned at once, which is how wait_until_gone takes a single look.
    const int count = static_cast<int>(std::count(found.begin(), found.end(), '\n'));
    if (count >= at_least || std::chrono::steady_clock::now() > deadline) return count;
    std::this_thread::sleep_for(200ms);
  }
}

bool UserWindow::wait_until_gone(const std::string& title, std::chrono::seconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (visible_windows(title, 0, 0s) > 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(200ms);
  }
  return true;
}

void UserWindow::click_page(int x, int y) const {
  // The program's main window is the first one titled with its name; its client area is the page.
  const std::string window = first_window(kProgramTitle);
  if (window.empty()) throw std::runtime_error("no program window to click");
  xdotool("mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

void UserWindow::activate_chooser(const std::string& title) const {
  const std::string chooser = first_window(title);
  if (chooser.empty()) throw std::runtime_error("no chooser titled " + title);
  // Waits until the chooser is active; keys sent earlier could land in another window.
  xdotool("windowactivate --sync " + chooser);
}

void UserWindow::choose_path(const std::string& title, const std::string& path) const {
  activate_chooser(title);
  // "/" opens the chooser's location entry; the whole path replaces what it proposes.
  xdotool("type --delay 20 /");
  // The location entry needs time to open before Ctrl+A can select its content for the path to
  // replace.
  std::this_thread::sleep_for(800ms);
  xdotool("key ctrl+a");
  xdotool("type --delay 10 " + test::shell_quote(path));
  std::this_thread::sleep_for(1500ms);
  xdotool("key Return");
}

void UserWindow::cancel_chooser(const std::string& title) const {
  activate_chooser(title);
  xdotool("key Escape");
}

int UserWindow::loopback_port(std::chrono::seconds timeout) const {
  // Accepts ports 19000 to 19099. The comma after the process id ends the number, so 412 does not
  // match a socket of 4123.
  const std::regex listening(R"(127\.0\.0\.1:(190[0-9][0-9])\s.*pid=)" + std::to_string(program()) + ",");
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const test::ToolOutput out = test::run_tool("ss -ltnpH");
    std::istringstream lines(out.out);
    for (std::string line; std::getline(lines, line);) {
      std::smatch match;
      if (std::regex_search(line, match, listening)) return std::stoi(match[1]);
    }
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the program serves no loopback port");
    std::this_thread::sleep_for(200ms);
  }
}

void UserWindow::screenshot(const std::string& name) const {
  test::run_tool("import -display " + display_.name() + " -window root " +
                 test::shell_quote(std::string(QK_E2E_OUTPUT_DIR) + "/" + name));
}

std::string UserWindow::page_capture(int x, int y, int width, int height, const std::string& format) const {
  const std::string window = first_window(kProgramTitle);
  if (window.empty()) throw std::runtime_error("no program window to look at");
  const std::string area = std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
                           std::to_string(y);
  // The crop keeps its offset in the window until +repage drops it; after that, pixel 0,0 in
  // `format` is the rectangle's own corner. Eight bits a channel give two hex digits each.
  return test::run_tool("import -display " + display_.name() + " -window " + window + " -crop " + area +
                        " +repage -colorspace sRGB -depth 8 -format " + test::shell_quote(format) + " info:-")
      .out;
}

std::string UserWindow::page_colour(int x, int y) const {
  // Cuts off an alpha channel if there is one: "#028BBFFF" becomes "#028BBF".
  return page_capture(x, y, 1, 1, "#%[hex:p{0,0}]").substr(0, 7);
}

double UserWindow::page_spread(int x, int y, int width, int height) const {
  const std::string spread = page_capture(x, y, width, height, "%[fx:standard_deviation]");
  try {
    return std::stod(spread);
  } catch (const std::exception&) {
    // Output that holds no number counts as a single colour, so a caller waiting for something to
    // be drawn keeps waiting.
    return 0;
  }
}

}  // namespace qk::e2e
