/*
 * Drives a browser under test over plain HTTP: a private X server supplies the display name, a
 * driver process is started on it, and a session is opened there. Later calls go through
 * command(), which prefixes the session path and passes the reply to value_of(), so a failure
 * surfaces as std::runtime_error. The display has to outlive the sessions that use it.
 */
#include "webdriver_session.h"

#include "http_client.h"
#include "support/free_port.h"

#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace qk::e2e {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Shifts six bits in per character and emits a byte once eight are waiting. For "TWFu", T (19) and
// W (22) give 1238 with 12 bits; 1238 >> 4 is 77, 'M', and four bits stay for the next byte.
std::string base64_decode(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    const auto index = alphabet.find(c);
    if (index == std::string::npos) continue;  // padding and line breaks
    value = (value << 6) | static_cast<unsigned>(index);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((value >> bits) & 0xFF));
    }
  }
  return out;
}

// Unwraps the "value" member of a reply. Parsing runs without exceptions, so a body that isn't a
// JSON object is reported with its text; any status but 200 throws.
json value_of(const HttpResponse& response) {
  const json reply = json::parse(response.body, nullptr, false);
  if (reply.is_discarded() || !reply.is_object()) throw std::runtime_error("WebDriver answered: " + response.body);
  const json& value = reply.contains("value") ? reply["value"] : reply;
  if (response.status != 200) {
    std::string text = "WebDriver error " + std::to_string(response.status);
    if (value.is_object()) text += ": " + value.value("error", "") + ": " + value.value("message", "");
    throw std::runtime_error(text);
  }
  return value;
}

}  // namespace

VirtualDisplay::VirtualDisplay() {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  // Xvfb writes its chosen number and a newline to the pipe. The parent then closes its own write
  // end, otherwise the read loop could not see end of file if Xvfb exits early.
  server_ = ChildProcess({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1920x1080x24", "-nolisten",
                          "tcp"},
                         {}, fds[1]);
  ::close(fds[1]);
  std::string number;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  ::close(fds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  name_ = ":" + number;
}

WebDriverSession::WebDriverSession(const std::string& driver, const std::string& program, const std::string& display,
                                   const std::map<std::string, std::string>& extra_env) {
  port_ = test::free_loopback_port();
  std::map<std::string, std::string> env = extra_env;
  // Set after the copy, so these two win over the same names in extra_env.
  env["DISPLAY"] = display;
  env["NO_AT_BRIDGE"] = "1";
  driver_ = ChildProcess({driver, "--port=" + std::to_string(port_)}, env);
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  // The driver needs time to listen; poll every 50 ms, for about 15 s, before sending the first
  // request.
  while (!port_accepts(port_)) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("WebKitWebDriver did not start");
    std::this_thread::sleep_for(50ms);
  }
  const json capabilities = {
      {"capabilities",
       {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", program}, {"args", json::array()}}}}}}}};
  const json created = value_of(http_request(port_, "POST", "/session", capabilities.dump()));
  session_ = created.at("sessionId").get<std::string>();
}

WebDriverSession::~WebDriverSession() {
  // End the session while the driver can still answer. Exceptions are swallowed because a
  // destructor must not throw.
  if (!session_.empty()) {
    try {
      http_request(port_, "DELETE", "/session/" + session_);
    } catch (const std::exception&) {
      // The driver is stopped below in any case.
    }
  }
  driver_.stop();
}

json WebDriverSession::command(const std::string& method, const std::string& path, const json& body) {
  // WebDriver expects a JSON object in a POST even without parameters, hence "{}".
  const std::string text = body.is_null() ? (method == "GET" ? "" : "{}") : body.dump();
  return value_of(http_request(port_, method, "/session/" + session_ + path, text));
}

json WebDriverSession::execute(const std::string& script, const json& args) {
  return command("POST", "/execute/sync", {{"script", script}, {"args", args}});
}

json WebDriverSession::execute_async(const std::string& script, const json& args) {
  return command("POST", "/execute/async", {{"script", script}, {"args", args}});
}

std::string WebDriverSession::find_css(const std::string& selector) {
  const json found = command("POST", "/element", {{"using", "css selector"}, {"value", selector}});
  // The reply holds one member, whose key is the standard's fixed element identifier; its value is
  // the id click() takes.
  return found.begin().value().get<std::string>();
}

void WebDriverSession::click(const std::string& element) { command("POST", "/element/" + element + "/click"); }

std::string WebDriverSession::screenshot_png() {
  return base64_decode(command("GET", "/screenshot").get<std::string>());
}

}  // namespace qk::e2e
