// Drives the real program under Xvfb through WebKitWebDriver.
#include "platform/gtk/content_policy.h"
#include "webdriver_session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace qk::e2e {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Compared with location.href after each attempt to leave the page, so it must match the start
// address to the letter.
constexpr const char* kPage = "app://localhost/index.html";

// Calls window.hostBridge.invoke and answers {"ok": value} or {"error": rejection}.
constexpr const char* kInvokeScript = R"js(
  const done = arguments[arguments.length - 1];
  window.hostBridge.invoke(arguments[0], arguments[1])
    .then((value) => done({ ok: value }), (error) => done({ error: error }));
)js";

// Posts one message to the automation hooks and answers the settled value.
constexpr const char* kHookScript = R"js(
  const done = arguments[arguments.length - 1];
  window.__QK_CHANNELS__.post('qkAutomation', JSON.stringify(arguments[0]))
    .then((text) => done(JSON.parse(text)), (error) => done({ error: String(error) }));
)js";

// The tests share one display, one program and one loaded page. What a test leaves on window, in
// the document or in the window's size is still there for the next one, so each test sets its own
// markers before it relies on them.
class ShellEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    display_ = std::make_unique<VirtualDisplay>();
    // The display comes first because the program is started on it by name.
    session_ = std::make_unique<WebDriverSession>(QK_WEBDRIVER, QK_PROGRAM, display_->name());
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // A complete document is not enough: the tests call the bridge and the transport, so both
    // objects must exist too. The !! turns them into true or false, which get<bool>() needs.
    while (!session_->execute("return document.readyState === 'complete' && !!window.hostBridge && "
                              "!!window.backendTransport;")
                .get<bool>()) {
      if (std::chrono::steady_clock::now() > deadline) FAIL() << "the page did not finish loading";
      std::this_thread::sleep_for(100ms);
    }
  }
  static void TearDownTestSuite() {
    // The reverse of the set-up order: the session ends while the display it runs on is still
    // there.
    session_.reset();
    display_.reset();
  }

  WebDriverSession& driver() { return *session_; }
  // The array becomes the script's arguments: command is arguments[0] and args is arguments[1].
  // WebDriver appends its callback after them, which is why the scripts take the last argument as
  // done. A rejected command comes back as {"error": ...} and does not make the script fail.
  json invoke(const std::string& command, const json& args = json::object()) {
    return driver().execute_async(kInvokeScript, json::array({command, args}));
  }
  // The message is wrapped in an array of one, so the script receives the whole object as
  // arguments[0].
  json hook(const json& message) { return driver().execute_async(kHookScript, json::array({message})); }
  std::string location() { return driver().execute("return location.href;").get<std::string>(); }

  static std::unique_ptr<VirtualDisplay> display_;
  static std::unique_ptr<WebDriverSession> session_;
};

std::unique_ptr<VirtualDisplay> ShellEndToEnd::display_;
std::unique_ptr<WebDriverSession> ShellEndToEnd::session_;

TEST_F(ShellEndToEnd, PageComesFromStoredFilesWithPolicyHeader) {
  EXPECT_EQ(location(), kPage);
  EXPECT_EQ(driver().command("GET", "/title"), "Quarvelin Keywords Tool");
  EXPECT_EQ(driver().execute("return jQuery.fn.jquery;"), "3.7.1");
  EXPECT_EQ(driver().execute("return document.documentElement.lang;"), "zh-CN");
  // The area scripts missing from the stored files are skipped; the loader still reaches index.js.
  const json reached = driver().execute_async(R"js(
    const done = arguments[arguments.length - 1];
    const started = Date.now();
    (function look() {
      const last = document.querySelector('script[src="index.js"]');
      if (last || Date.now() - started > 5000) return done(!!last);
      setTimeout(look, 50);
    })();
  )js");
  // The loader adds its scripts one after another, so the script above looks again each 50 ms and
  // answers false after five seconds.
  EXPECT_EQ(reached, true);
  EXPECT_EQ(driver().execute("return document.querySelectorAll('meta[http-equiv]').length;"), 0)
      << "the policy must come from the response header, not from the markup";

  // One string serves two checks below: the header as fetch sees it, and the policy the web view
  // reports as the one it enforced.
  const std::string expected_policy = platform::gtk::content_security_policy(QK_ACCOUNT_HOST);
  const json fetched = driver().execute_async(R"js(
    const done = arguments[arguments.length - 1];
    fetch('app://localhost/index.html')
      .then((r) => done({ status: r.status, type: r.headers.get('content-type'),
                          policy: r.headers.get('content-security-policy') }))
      .catch((e) => done({ error: String(e) }));
  )js");
  EXPECT_EQ(fetched["status"], 200) << fetched.dump();
  EXPECT_EQ(fetched["type"], "text/html") << fetched.dump();
  EXPECT_EQ(fetched["policy"], expected_policy) << fetched.dump();

  // The policy is in force: an image from an address it does not allow is blocked.
  const json violation = driver().execute_async(R"js(
    const done = arguments[arguments.length - 1];
    document.addEventListener('securitypolicyviolation',
      (e) => done({ directive: e.effectiveDirective, policy: e.originalPolicy, disposition: e.disposition }),
      { once: true });
    const img = new Image();
    img.src = 'http://127.0.0.1:9/blocked.png';
  )js");
  // The script settles only through the violation event. Were the image let through to a failed
  // connection, done would not be called and the script would run into its time limit.
  EXPECT_EQ(violation["directive"], "img-src") << violation.dump();
  EXPECT_EQ(violation["disposition"], "enforce") << violation.dump();
  EXPECT_EQ(violation["policy"], expected_policy) << violation.dump();
}

TEST_F(ShellEndToEnd, CommandsAnswerThroughTheBridge) {
  EXPECT_EQ(invoke("get_app_version"), json({{"ok", "1.0.9"}}));
  // Names match by exact case and are not trimmed. In the next check the name's own trailing space
  // stands before the one in the message, hence the two spaces before "not found".
  EXPECT_EQ(invoke("Login"), json({{"error", "Command Login not found"}}));
  EXPECT_EQ(invoke("get_app_version "), json({{"error", "Command get_app_version  not found"}}));
  // The facade's transport reaches the same command.
  EXPECT_EQ(driver().execute_async("const done = arguments[arguments.length - 1];"
                                   "window.electronAPI.getAppVersion().then(done);"),
            "1.0.9");
}

TEST_F(ShellEndToEnd, ADeeplyNestedCallIsRefusedAndTheProgramRunsOn) {
  // Posted as the page could post it, past the bridge's own JSON.stringify.
  const json answer = driver().execute_async(R"js(
    const done = arguments[arguments.length - 1];
    const levels = 200000;
    const message = '{"cmd":"save_csv","args":{"stockname":"x","dataToSave":' +
                    '['.repeat(levels) + ']'.repeat(levels) + '}}';
    window.__QK_CHANNELS__.post('qkInvoke', message)
      .then((text) => done(JSON.parse(text)), (error) => done({ failed: String(error) }));
  )js");
  // The refusal arrives as an ordinary answer with an error in it; a rejected post would have
  // given "failed" instead. The 200000 brackets go far beyond the 256 levels named in the message.
  EXPECT_EQ(answer, json({{"error", "Malformed command call: nested deeper than 256 levels"}}));
  // A second call shows that the process survived the deep message, as a stack overflow in a
  // recursive parser would have ended it.
  EXPECT_EQ(invoke("get_app_version"), json({{"ok", "1.0.9"}}));
}

TEST_F(ShellEndToEnd, BackEndEventReachesListenerUntilUnlistened) {
  driver().execute(R"js(
    window.__received = [];
    window.__unlisten = window.hostBridge.listen('processing-progress', (e) => window.__received.push(e));
  )js");
  const json payload = {{"processed", 1}, {"progress", 33}, {"total", 3}};
  EXPECT_EQ(hook({{"action", "emit"}, {"name", "processing-progress"}, {"payload", payload}}), json({{"ok", true}}));
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // The hook's answer and the event travel separately, so the event may still be on its way when
  // hook returns. Poll for up to five seconds.
  while (driver().execute("return window.__received.length;").get<int>() < 1 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  const json received = driver().execute("return window.__received;");
  // Stops the test here on a wrong count, since received[0] is read next.
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]["event"], "processing-progress");
  EXPECT_EQ(received[0]["payload"], payload);

  driver().execute("window.__unlisten();");
  hook({{"action", "emit"}, {"name", "processing-progress"}, {"payload", payload}});
  // An event that must not arrive gives nothing to wait for, so allow it half a second and check
  // that the count is still 1.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(driver().execute("return window.__received.length;"), 1);

  // A name outside the allowed characters is refused by the back end.
  EXPECT_EQ(hook({{"action", "emit"}, {"name", "bad name"}, {"payload", payload}}), json({{"ok", false}}));
}

TEST_F(ShellEndToEnd, BlankLinksGoToTheDefaultHandlerNotThePage) {
  driver().execute(R"js(
    window.__marker = 'still here';
    // The page's own overlays (start-up, sign-in) would catch the clicks.
    document.querySelectorAll('.overlay').forEach((overlay) => { overlay.hidden = true; });
    const links = [
      ['web', 'https://example.org/help', '_blank'],
      ['mail', 'mailto:someone@example.org', '_blank'],
      ['same', 'https://example.org/same-window', ''],
      ['file', 'file:///etc/hostname', '_blank'],
    ];
    for (const [id, href, target] of links) {
      const a = document.createElement('a');
      a.id = id; a.href = href; a.textContent = id;
      if (target) a.target = target;
      a.style.display = 'block';
      a.style.fontSize = '30px';
      document.body.prepend(a);
    }
  )js");
  // The four links differ in target and scheme: two that may open outside, a web address without
  // _blank, and a file address with it. Block display and large type give each a clear area to
  // click.
  for (const char* id : {"#web", "#mail", "#same", "#file"}) driver().click(driver().find_css(id));
  std::this_thread::sleep_for(700ms);

  // Only the web and mail links with _blank were handed on, in the order of the clicks. The
  // same-window link and the file link must leave no trace here.
  EXPECT_EQ(hook({{"action", "opened-addresses"}}),
            json({{"ok", {"https://example.org/help", "mailto:someone@example.org"}}}));
  EXPECT_EQ(location(), kPage);
  // The address alone would not reveal a reload of the same page; the marker would be gone after
  // one.
  EXPECT_EQ(driver().execute("return window.__marker;"), "still here");
  // One handle means that no _blank link opened a second web view.
  EXPECT_EQ(driver().command("GET", "/window/handles").size(), 1u);
}

TEST_F(ShellEndToEnd, NavigationAwayFromThePageIsRefused) {
  driver().execute("window.__marker = 'still here';");
  // A local file, a web page, and the preview scheme, which serves images to the page but must not
  // replace it. The last address is /etc/hostname with its slashes encoded.
  for (const char* address : {"file:///etc/hostname", "https://example.org/", "asset://localhost/%2Fetc%2Fhostname"}) {
    driver().execute("location.href = arguments[0];", json::array({address}));
    // A refused navigation sends the page no event, so give it time to happen before checking that
    // it did not.
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(location(), kPage) << address;
    EXPECT_EQ(driver().execute("return window.__marker;"), "still here") << address;
  }
}

// A 1 × 1 PNG picture.
constexpr unsigned char kTinyPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00,
    0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0xDA, 0x63, 0x64, 0x60, 0xF8, 0x5F, 0x0F, 0x00, 0x02,
    0x87, 0x01, 0x80, 0xEB, 0x47, 0xBA, 0x92, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42,
    0x60, 0x82};

TEST_F(ShellEndToEnd, PreviewAddressesServeImageFilesOnly) {
  // The process id keeps runs at the same time out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("qk-e2e-preview-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto write = [&](const std::string& name, std::string_view bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
  };
  // The length is given because the picture contains zero bytes, at which a plain C string would
  // end.
  const std::string png(reinterpret_cast<const char*>(kTinyPng), sizeof kTinyPng);
  // The space, the Chinese characters and above all the # must be encoded by convertFileSrc; a
  // bare # would cut the address off there as a fragment.
  const std::string picture = write("预览 图#1.png", png);
  // Two mismatches: an image name without image bytes, and image bytes under a name that is not an
  // image's. Neither may load.
  const std::string text_as_jpeg = write("notes.jpg", "not a picture");
  const std::string png_as_text = write("picture.txt", png);

  // onerror fires both for a failed request and for bytes that are no image, so "refused" covers
  // either. A loaded picture reports its size, which shows that it was decoded.
  const char* load = R"js(
    const done = arguments[arguments.length - 1];
    const img = new Image();
    img.onload = () => done('loaded ' + img.naturalWidth + 'x' + img.naturalHeight);
    img.onerror = () => done('refused');
    img.src = window.convertFileSrc(arguments[0]);
  )js";
  EXPECT_EQ(driver().execute_async(load, json::array({picture})), "loaded 1x1");
  EXPECT_EQ(driver().execute_async(load, json::array({text_as_jpeg})), "refused");
  EXPECT_EQ(driver().execute_async(load, json::array({png_as_text})), "refused");
  EXPECT_EQ(driver().execute_async(load, json::array({(dir / "missing.png").string()})), "refused");
  // The whole path becomes one segment: slashes turn into %2F and the space into %20, while the
  // dot stays.
  EXPECT_EQ(driver().execute("return window.convertFilePath('/a b/c.jpg');"), "asset://localhost/%2Fa%20b%2Fc.jpg");
  std::filesystem::remove_all(dir);
}

// A link to a device and pipes named like photos: refused, and they hold nothing up, so a real
// photo is still shown at once after them.
TEST_F(ShellEndToEnd, PreviewsOfDevicesAndPipesAreRefusedWithoutHoldingOthersUp) {
  const auto dir = std::filesystem::temp_directory_path() / ("qk-e2e-hostile-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string picture = (dir / "real.png").string();
  std::ofstream(picture, std::ios::binary) << std::string(reinterpret_cast<const char*>(kTinyPng), sizeof kTinyPng);
  const std::string zero = (dir / "photo.jpg").string();
  // Reading this to its end would never finish, though the link's name looks like a photo's.
  std::filesystem::create_symlink("/dev/zero", zero);
  json pipes = json::array();
  for (int i = 0; i < 40; ++i) {
    const std::string pipe = (dir / ("pipe" + std::to_string(i) + ".jpg")).string();
    // Opening a pipe to read normally blocks until someone opens it to write, and nobody does
    // here. Forty of them would hold up as many readers.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    pipes.push_back(pipe);
  }

  // The device and the pipes are requested first and the clock starts after that, so realMs is the
  // time the real photo spends with all of them pending. Promise.all keeps the order of its input:
  // results[0] is the device and the rest are the pipes.
  const json answer = driver().execute_async(R"js(
    const done = arguments[arguments.length - 1];
    const [zero, pipes, picture] = arguments;
    const load = (path) => new Promise((settle) => {
      const img = new Image();
      img.onload = () => settle('loaded ' + img.naturalWidth + 'x' + img.naturalHeight);
      img.onerror = () => settle('refused');
      img.src = window.convertFileSrc(path);
    });
    const hostile = [load(zero), ...pipes.map(load)];
    const started = Date.now();
    load(picture).then(async (real) => {
      const realMs = Date.now() - started;
      const results = await Promise.all(hostile);
      done({ real, realMs, zero: results[0], pipes: results.slice(1).filter((r) => r === 'refused').length });
    });
  )js",
                                             json::array({zero, pipes, picture}));
  EXPECT_EQ(answer["real"], "loaded 1x1") << answer.dump();
  EXPECT_LT(answer["realMs"].get<int>(), 10000) << answer.dump();
  EXPECT_EQ(answer["zero"], "refused") << answer.dump();
  // The script counts the refused pipes, so 40 means that none loaded.
  EXPECT_EQ(answer["pipes"], 40) << answer.dump();
  std::filesystem::remove_all(dir);
}

TEST_F(ShellEndToEnd, AlertAndConfirmReachTheUser) {
  // confirm blocks the page's script until it is answered. Started from a timer, it lets execute
  // return first, so the commands below can reach the dialog.
  driver().execute("setTimeout(() => { window.__answer = confirm('继续吗?'); }, 0);");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(driver().command("GET", "/alert/text"), "继续吗?");
  driver().command("POST", "/alert/accept");
  // Accepting makes confirm return true, and the page then stores that in __answer.
  EXPECT_EQ(driver().execute("return window.__answer;"), true);

  driver().execute("setTimeout(() => { alert('提示'); window.__alerted = true; }, 0);");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(driver().command("GET", "/alert/text"), "提示");
  driver().command("POST", "/alert/dismiss");
  // The flag is set after alert returns, so true shows that the dismissal let the page's script go
  // on.
  EXPECT_EQ(driver().execute("return window.__alerted === true;"), true);
}

TEST_F(ShellEndToEnd, WindowKeepsItsMinimumSize) {
  const json start = driver().command("GET", "/window/rect");
  // The window's rectangle may include a frame, so it has lower bounds here; the page area is
  // checked exactly below.
  EXPECT_GE(start["width"].get<int>(), 1650);
  EXPECT_GE(start["height"].get<int>(), 1000);
  // Centred on the 1920 × 1080 screen of the virtual display.
  EXPECT_EQ(start["x"].get<int>(), (1920 - start["width"].get<int>()) / 2) << start.dump();
  // Without a frame, 1650 × 1000 gives x = (1920 - 1650) / 2 = 135 and y = (1080 - 1000) / 2 = 40.
  EXPECT_EQ(start["y"].get<int>(), (1080 - start["height"].get<int>()) / 2) << start.dump();
  EXPECT_EQ(driver().execute("return [window.innerWidth, window.innerHeight];"), json::array({1650, 1000}));

  // Asks for less than the minimum in both directions; the page area must not shrink below 1650 ×
  // 1000.
  driver().command("POST", "/window/rect", {{"width", 800}, {"height", 600}});
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(driver().execute("return [window.innerWidth >= 1650, window.innerHeight >= 1000];"),
            json::array({true, true}));
}

// googletest runs tests in the order of definition by default, so this one follows the resize
// request above in the same window. The exact size below needs the window to be at its minimum
// again.
TEST_F(ShellEndToEnd, ScreenshotOnStart) {
  const std::string png = driver().screenshot_png();
  // The size fields are read up to byte 23, so the data must be longer than that.
  ASSERT_GT(png.size(), 24u);
  ASSERT_EQ(png.substr(1, 3), "PNG");
  // Reads a big-endian number, as PNG stores them: 00 00 06 72 gives 6 × 256 + 114 = 1650. The
  // casts matter where char is signed: the E8 in 00 00 03 E8 (1000) would become negative and set
  // the upper bits.
  auto be32 = [&](std::size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  // Eight bytes of signature, four of chunk length and four of chunk type put the width at 16 and
  // the height at 20.
  EXPECT_EQ(be32(16), 1650);
  EXPECT_EQ(be32(20), 1000);
  std::ofstream(QK_E2E_OUTPUT_DIR "/e2e-window-on-start.png", std::ios::binary) << png;
}

}  // namespace
}  // namespace qk::e2e
