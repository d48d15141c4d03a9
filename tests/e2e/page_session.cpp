/*
 * Runs the program on a virtual display with private data folders and turns short calls into
 * WebDriver commands and page scripts. State is read with js, and wait_until repeats such a script
 * until it holds; the folder, sign-in and message box helpers are built on these two. Dialog
 * answers go through hook, which posts a message to the program and waits for its JSON reply, and
 * they have to be queued before the click that opens the dialog. Failures are thrown as exceptions
 * that name what was awaited or clicked.
 */
#include "page_session.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>
#include <thread>

namespace qk::e2e {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// WebDriver passes a callback as the last argument of an async script and waits until it is
// called. A rejected post becomes an object with "error", so the caller gets a reply to inspect
// instead of a script timeout.
constexpr const char* kHookScript = R"js(
  const done = arguments[arguments.length - 1];
  window.__QK_CHANNELS__.post('qkAutomation', JSON.stringify(arguments[0]))
    .then((text) => done(JSON.parse(text)), (error) => done({ error: String(error) }));
)js";

// mkdtemp writes the unique name over the six X characters, so it needs the string's own writable
// buffer. Sessions running side by side each get their own folder.
std::filesystem::path make_data_home() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qk-e2e-home-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

}  // namespace

// The order matters: the data folder comes first because the environment names it, and the display
// before the driver because the program is started on it. The three XDG variables are set after
// the copy and so win over the same names in `extra_env`.
PageSession::PageSession(const std::map<std::string, std::string>& extra_env) : data_home_(make_data_home()) {
  std::map<std::string, std::string> env = extra_env;
  env["XDG_DATA_HOME"] = (data_home_ / "data").string();
  env["XDG_CONFIG_HOME"] = (data_home_ / "config").string();
  env["XDG_CACHE_HOME"] = (data_home_ / "cache").string();
  display_ = std::make_unique<VirtualDisplay>();
  driver_ = std::make_unique<WebDriverSession>(QK_WEBDRIVER, QK_PROGRAM, display_->name(), env);
  // An empty page also reports 'complete', so the bridge objects and the page's own script tag are
  // checked as well. Tests can use them as soon as the constructor returns.
  wait_until("document.readyState === 'complete' && !!window.hostBridge && !!window.electronAPI && "
             "!!document.querySelector('script[src=\"index.js\"]')",
             "the page to load");
}

// The driver goes first, while the program's display still exists, and the folder last, when the
// session no longer uses it. The error code overload keeps a failed removal from throwing out of
// the destructor.
PageSession::~PageSession() {
  driver_.reset();
  display_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(data_home_, ignored);
}

json PageSession::js(const std::string& script, const json& args) { return driver_->execute(script, args); }

json PageSession::js_async(const std::string& script, const json& args) {
  return driver_->execute_async(script, args);
}

// `condition` must be a single expression. An exception in it counts as not yet true, so it may
// name elements or functions that do not exist so far. The deadline is tested after the condition,
// which is therefore tried at least once even with a timeout of zero.
void PageSession::wait_until(const std::string& condition, const std::string& what, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const std::string script = "try { return !!(" + condition + "); } catch (e) { return false; }";
  for (;;) {
    const json seen = js(script);  // not a boolean while an alert is open
    if (seen.is_boolean() && seen.get<bool>()) return;
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("timed out waiting for " + what);
    std::this_thread::sleep_for(50ms);
  }
}

void PageSession::past_sign_in() {
  wait_until("$('#loading').prop('hidden')", "the sign-in check");
  js("$('#login').prop('hidden', true);");
}

// The answer is queued before the click, ready when the dialog asks. dump() turns the path into a
// quoted script literal, so quotes and backslashes in it stay intact.
void PageSession::open_folder(const std::string& folder) {
  answer_dialogs(json::array({folder}));
  click("#openFolder");
  wait_until("$('#workingDirectory').text() === " + json(folder).dump() + " && $('#fullscreen-gif').prop('hidden')",
             "the folder to open", 60s);
}

void PageSession::accept_alert(const std::string& expected) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    std::string shown;
    try {
      // The driver answers with an error while no alert is open, which here means trying again
      // until the deadline.
      shown = driver_->command("GET", "/alert/text").get<std::string>();
    } catch (const std::exception&) {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("no alert: " + expected);
      std::this_thread::sleep_for(100ms);
      continue;
    }
    // Accepted before the text is compared, so a wrong text does not leave an alert open that
    // blocks later commands.
    driver_->command("POST", "/alert/accept");
    if (shown != expected) throw std::runtime_error("the alert said " + shown + ", not " + expected);
    return;
  }
}

void PageSession::click(const std::string& css) {
  try {
    driver_->click(driver_->find_css(css));
  } catch (const std::exception& error) {
    // Adds the selector to the driver's message, which may not say which click failed.
    throw std::runtime_error("click on " + css + ": " + error.what());
  }
}

// Without an origin, the coordinates count from the top left corner of the page's visible area.
// Button 0 is the left one.
void PageSession::click_at(int x, int y) {
  const json steps = json::array({{{"type", "pointerMove"}, {"x", x}, {"y", y}},
                                  {{"type", "pointerDown"}, {"button", 0}},
                                  {{"type", "pointerUp"}, {"button", 0}}});
  driver_->command("POST", "/actions",
                   {{"actions", json::array({{{"type", "pointer"}, {"id", "mouse"}, {"actions", steps}}})}});
}

void PageSession::press_escape() {
  // U+E00C is WebDriver's code for the Escape key.
  const json steps = json::array({{{"type", "keyDown"}, {"value", "\uE00C"}}, {{"type", "keyUp"}, {"value", "\uE00C"}}});
  driver_->command("POST", "/actions", {{"actions", json::array({{{"type", "key"}, {"id", "keyboard"}, {"actions", steps}}})}});
}

// The field is cleared first, so the text replaces the old value instead of being added to it.
void PageSession::type(const std::string& css, const std::string& text) {
  const std::string element = driver_->find_css(css);
  driver_->command("POST", "/element/" + element + "/clear");
  driver_->command("POST", "/element/" + element + "/value", {{"text", text}});
}

void PageSession::choose(const std::string& select_css, const std::string& value) {
  // WebKit's drivers cannot click the options of a drop-down list; the choice is made the way the
  // list makes it: the value set, then "change" sent.
  js(R"js(
    const select = document.querySelector(arguments[0]);
    select.value = arguments[1];
    select.dispatchEvent(new Event('change', { bubbles: true }));
  )js",
     json::array({select_css, value}));
}

// Texts are read with textContent, so markup that was shown literally comes back unchanged. "help"
// is null for a box without a link.
json PageSession::message_box() {
  return js(R"js(
    const box = document.getElementById('qk-message-box');
    if (!box) return null;
    const help = box.querySelector('.qk-message-help');
    return {
      title: box.querySelector('.qk-message-title').textContent,
      text: box.querySelector('.qk-message-text').textContent,
      buttons: Array.from(box.querySelectorAll('.qk-message-buttons button')).map((b) => b.textContent),
      help: help ? { label: help.textContent, url: help.href } : null,
      danger: !!box.querySelector('.qk-icon-danger'),
    };
  )js");
}

json PageSession::wait_for_message_box(const std::string& what) {
  wait_until("document.getElementById('qk-message-box')", "the message box: " + what);
  return message_box();
}

void PageSession::press_message_button(const std::string& label) {
  // findIndex counts from 0 and gives -1 for an unknown label, while nth-child counts from 1: the
  // second button has index 1 and is clicked as nth-child(2).
  const json index = js(R"js(
    const buttons = Array.from(document.querySelectorAll('#qk-message-box .qk-message-buttons button'));
    return buttons.findIndex((b) => b.textContent === arguments[0]);
  )js",
                        json::array({label}));
  if (index.get<int>() < 0) throw std::runtime_error("no message box button " + label);
  click("#qk-message-box .qk-message-buttons button:nth-child(" + std::to_string(index.get<int>() + 1) + ")");
  wait_until("!document.getElementById('qk-message-box')", "the message box to close");
}

json PageSession::hook(const json& message) { return js_async(kHookScript, json::array({message})); }

void PageSession::answer_dialogs(const json& answers) {
  const json reply = hook({{"action", "answer-dialogs"}, {"answers", answers}});
  if (reply != json({{"ok", true}})) throw std::runtime_error("answer-dialogs: " + reply.dump());
}

std::string PageSession::missing_command(const std::vector<std::string>& commands) {
  for (const std::string& command : commands) {
    // Really invokes each command with a dummy argument. Only the exact reply "Command ... not
    // found" counts as missing; success or another error means that the command exists.
    const json answer = js_async(R"js(
      const done = arguments[arguments.length - 1];
      window.hostBridge.invoke(arguments[0], { '': null }).then(() => done(''), (error) => done(String(error)));
    )js",
                                 json::array({command}));
    if (answer == "Command " + command + " not found") return command;
  }
  return {};
}

// Holds the requests made so far, the folder dialog included. An error reply has no "ok", so at()
// throws.
json PageSession::dialog_requests() { return hook({{"action", "dialog-requests"}}).at("ok"); }

std::string PageSession::screenshot(const std::string& name) {
  // The snapshot shows what was last painted: let the page paint its present state first.
  js_async("const done = arguments[arguments.length - 1];"
           "requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300)));");
  const std::string path = std::string(QK_E2E_OUTPUT_DIR) + "/" + name;
  std::ofstream(path, std::ios::binary) << driver_->screenshot_png();
  return path;
}

}  // namespace qk::e2e
