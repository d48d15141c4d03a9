#pragma once
#include "child_process.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string>

namespace qk::e2e {

// An X server nobody sees (Xvfb), on a display number it picks itself.
class VirtualDisplay {
 public:
  VirtualDisplay();
  const std::string& name() const { return name_; }  // e.g. ":99"

 private:
  ChildProcess server_;
  std::string name_;
};

// One W3C WebDriver session of WebKitWebDriver, which starts `program` on `display` as the
// browser under test. Plain HTTP, no client library.
class WebDriverSession {
 public:
  // `extra_env` reaches the driver and, through it, the program.
  WebDriverSession(const std::string& driver, const std::string& program, const std::string& display,
                   const std::map<std::string, std::string>& extra_env = {});
  ~WebDriverSession();
  WebDriverSession(const WebDriverSession&) = delete;
  WebDriverSession& operator=(const WebDriverSession&) = delete;

  // Sends one command of the session ("GET", "/title") and answers its value; throws with the
  // driver's error text when it fails.
  nlohmann::json command(const std::string& method, const std::string& path, const nlohmann::json& body = nullptr);

  nlohmann::json execute(const std::string& script, const nlohmann::json& args = nlohmann::json::array());
  // Runs `script` with a done callback as its last argument and answers what it was called with.
  nlohmann::json execute_async(const std::string& script, const nlohmann::json& args = nlohmann::json::array());
  std::string find_css(const std::string& selector);
  void click(const std::string& element);
  std::string screenshot_png();  // decoded PNG bytes

 private:
  ChildProcess driver_;
  int port_ = 0;
  std::string session_;
};

}  // namespace qk::e2e
