/*
 * Runs batch_process_keywords against a fake keyword service and checks what comes back: one
 * answer element per path, the progress events and the deduction requests. A test first sets a
 * route handler or a scripted reply, then starts the command, so the reply decides whether a file
 * counts as saved. Tests that need an image in flight hold the reply, act, and release it. Where
 * deductions are counted, settle_deductions or a wait for a known number comes first, because they
 * are booked apart from the answer. Tests that loop over cases call SetUp again, so one case does
 * not inherit the account or routes of the one before.
 */
#include "main/commands/keyword_harness.h"
#include "support/image_fixtures.h"
#include "support/run_tool.h"

#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <set>
#include <thread>

namespace qk {
namespace {

using nlohmann::json;

class KeywordBatch : public test::KeywordHarness {
 protected:
  // Asking twice for a name gives the same file back untouched, so a path may appear more than
  // once in a batch without being rewritten in between.
  std::string small_image(const std::string& name) {
    const std::string path = folder.file(name);
    if (!std::filesystem::exists(path)) test::write_jpeg(path, 64, 48);
    return path;
  }

  // The preinput is fixed to "hint" for every method; the prompt case in
  // ResultsPassAlmostAsTheyCome relies on it being given here and absent from the request.
  json batch(const std::vector<std::string>& paths, std::int32_t method, std::int32_t enorcn = 0) {
    return value_of("batch_process_keywords",
                    {{"filePaths", paths}, {"method", method}, {"enorcn", enorcn}, {"preinput", "hint"}});
  }
};

TEST_F(KeywordBatch, OneHundredFiftyFilesAtMostOneHundredInFlight) {
  // The service holds every request until a hundred are waiting at once (or forty seconds have
  // passed, for a slow machine), then answers them all: a batch that let more than a hundred files run would
  // have more than a hundred requests here at that moment.
  std::mutex mutex;
  std::condition_variable changed;
  int in_flight = 0;
  int peak = 0;
  bool full_house = false;
  fake.route("POST", "/normal", [&](const test::RecordedRequest& request) {
    {
      // The lock guards the counters and the flag, and wait_for gives it up while blocked, which
      // is what lets the next request in to be counted. Requests 1 to 99 wait; the hundredth sets
      // full_house and wakes them. The flag is not lowered again, so the later requests pass
      // straight through.
      std::unique_lock lock(mutex);
      peak = std::max(peak, ++in_flight);
      if (in_flight >= 100) full_house = true;
      changed.notify_all();
      changed.wait_for(lock, std::chrono::seconds(40), [&] { return full_house; });
      --in_flight;
    }
    // Read after the lock's block has ended, so that building replies does not hold up the
    // counting.
    const std::string name = request.json()["filename"];
    if (name.starts_with("bad")) return test::ScriptedReply::raw(200, "<html>busy</html>");
    if (name.starts_with("bare")) return test::keyword_reply({{"title", name}});
    return test::keyword_reply({{"title", name}, {"keywords", {"kite", name}}});
  });

  std::vector<std::string> paths;
  for (int i = 0; i < 150; ++i) {
    std::string name = std::to_string(i) + ".jpg";
    // With 150 files each special remainder occurs three times: 7, 57 and 107 are bad, 9, 59 and
    // 109 are bare, 11, 61 and 111 are missing. The missing ones are named but not created, as the
    // conditional calls small_image for the others alone.
    if (i % 50 == 7) name = "bad" + name;
    if (i % 50 == 9) name = "bare" + name;
    paths.push_back(i % 50 == 11 ? folder.file("missing" + name) : small_image(name));
  }
  const json answer = batch(paths, 0);

  // Equality tests both sides: a batch running fewer files at once would run into the timeouts and
  // show a lower peak, one running more a higher one.
  EXPECT_EQ(peak, 100);
  ASSERT_EQ(answer.size(), 150u);
  std::size_t saved = 0;
  // Element i must belong to paths[i], whatever order the files finished in.
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string name = std::filesystem::path(paths[i]).filename().string();
    const json& element = answer[i];
    SCOPED_TRACE(name + " " + element.dump());
    if (name.starts_with("missing")) {
      EXPECT_EQ(element["message"], "写入权限不足");
      EXPECT_EQ(element["error"], "文件不存在: " + paths[i]);
    } else if (name.starts_with("bad")) {
      ASSERT_TRUE(element["error"].is_string());
      EXPECT_TRUE(element["error"].get<std::string>().starts_with("Parse error: "));
    } else if (name.starts_with("bare")) {
      // A result without keywords is an error, yet the service's result is handed back beside it.
      EXPECT_EQ(element, json({{"error", "No keywords returned from API"}, {"result", {{"title", name}}}}));
    } else {
      EXPECT_EQ(element["title"], name);
      EXPECT_EQ(element["writefile"], "success");
      EXPECT_EQ(element["isdone"], 1);
      EXPECT_EQ(element["method"], 0);
      EXPECT_EQ(element["enorcn"], 0);
      ++saved;
    }
  }
  // 150 files less three bad, three bare and three missing.
  EXPECT_EQ(saved, 141u);

  const auto sent = events.events();
  ASSERT_EQ(sent.size(), 151u);
  // Files finish in no fixed order, so the counts are collected in a set: 150 distinct values from
  // 150 progress events show that no count was sent twice. The failed files count as processed
  // too.
  std::set<int> processed;
  // Stops one short of the end, since the last event is the completion.
  for (std::size_t i = 0; i + 1 < sent.size(); ++i) {
    EXPECT_EQ(sent[i].name, "processing-progress");
    processed.insert(sent[i].payload["processed"].get<int>());
  }
  EXPECT_EQ(processed.size(), 150u);
  EXPECT_EQ(sent.back().name, "processing-complete");
  EXPECT_EQ(sent.back().raw, R"({"processed":150,"total":150})");

  // One deduction per saved file, all through the normal endpoint.
  ASSERT_TRUE(fake.wait_for_requests("/api/client_insertdeductions", saved, std::chrono::seconds(30)));
  // The wait above ends once the expected number has come; settling before the count is what would
  // bring a surplus deduction to light.
  settle_deductions();
  EXPECT_EQ(deductions().size(), saved);
}

TEST_F(KeywordBatch, AccountChecksAnswerBeforeAnyFile) {
  struct Case {
    bool overdue;
    bool user;
    bool address;
    bool token;
    json answer;
    std::string error;
  };
  // The overdue row also lacks user and address and still gets the overdue message, so that check
  // comes first. Overdue and missing token resolve with an array of one text; missing user and
  // missing address reject the call.
  const Case cases[] = {
      {true, false, false, true, json::array({"账户已欠费，请联系管理员"}), ""},
      {false, false, true, true, nullptr, "User not logged in"},
      {false, true, false, true, nullptr, "Server URL not configured"},
      {false, true, true, false, json::array({"No token found"}), ""},
  };
  for (const Case& c : cases) {
    // The code below only takes the user id, address or token away, so it depends on SetUp to put
    // them back for the next row.
    SetUp();
    set_user([&](UserState& u) {
      u.is_overdue = c.overdue;
      if (!c.user) u.user_id.reset();
      if (!c.address) u.serverlessurl.reset();
    });
    if (!c.token) set_token(std::nullopt);
    const std::string path = folder.file("gone.jpg");  // never looked at
    const test::Answer answer = call("batch_process_keywords",
                                     {{"filePaths", {path}}, {"method", 0}, {"enorcn", 0}, {"preinput", ""}});
    if (c.error.empty()) {
      ASSERT_TRUE(answer.resolved) << answer.error;
      EXPECT_EQ(answer.value, c.answer);
    } else {
      ASSERT_FALSE(answer.resolved);
      EXPECT_EQ(answer.error, c.error);
    }
    EXPECT_TRUE(events.events().empty());
    EXPECT_TRUE(fake.requests().empty());
  }
}

// A page loaded again during a run asks for the open folder: it is answered once the files under
// way have their results written.
TEST_F(KeywordBatch, TheOpenFolderIsAnsweredOnceTheFilesUnderWayAreWritten) {
  using namespace std::chrono_literals;
  const std::string path = small_image("kite.jpg");
  seed_row(path);
  auto held = std::make_unique<test::HeldAnswers>();
  // The handler owns a copy of released, so it can still wait on it once held has been destroyed.
  fake.route("POST", "/normal", [released = held->released](const test::RecordedRequest&) {
    released.wait();
    return test::keyword_reply({{"title", "Kite"}, {"keywords", {"kite"}}});
  });
  auto [batch_call, run] = test::make_call(
      "batch_process_keywords", {{"filePaths", {path}}, {"method", 0}, {"enorcn", 0}, {"preinput", ""}});
  ASSERT_TRUE(dispatch_command(context, batch_call));
  // Without this wait get_open_folder might be dispatched before the file is under way, and would
  // then have nothing to wait for.
  ASSERT_TRUE(fake.wait_for_requests("/normal", 1));
  auto [folder_call, open] = test::make_call("get_open_folder", json::object());
  ASSERT_TRUE(dispatch_command(context, folder_call));
  EXPECT_EQ(open.wait_for(100ms), std::future_status::timeout) << "answered with a file's answer in flight";

  // Destroying held lets the handler answer. The row is then read before the batch's own future is
  // waited for, which shows that it was written by the time the folder was answered.
  held.reset();
  ASSERT_EQ(open.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(value_of("get_single_file_by_path", {{"filepath", path}})["isdone"], 1);
  ASSERT_EQ(run.wait_for(60s), std::future_status::ready);
  EXPECT_TRUE(run.get().resolved);
  settle_deductions();
}

TEST_F(KeywordBatch, ResultsPassAlmostAsTheyCome) {
  struct Case {
    std::int32_t method;
    const char* route;
    json result;
    json element;  // expected; "saved" elements are checked by their members
  };
  const json eighty = test::keywords_with_repeats(80);
  // The eighty keywords must come back uncut, repeats included, unlike in the single-image
  // commands. Null keywords and a null prompt result still count as saved, while a text or an
  // array does not. An unknown method gives a bare text as its element, and no request is sent for
  // it.
  const Case cases[] = {
      {1, "/getty", {{"keywords", eighty}},
       {{"enorcn", 1}, {"isdone", 1}, {"keywords", eighty}, {"method", 1}, {"writefile", "success"}}},
      {0, "/normal", {{"keywords_cn", {"天空"}}},
       {{"enorcn", 1}, {"isdone", 1}, {"keywords_cn", {"天空"}}, {"method", 0}, {"writefile", "success"}}},
      {3, "/normalEnhanced", {{"keywords", nullptr}},
       {{"enorcn", 1}, {"isdone", 1}, {"keywords", nullptr}, {"method", 3}, {"writefile", "success"}}},
      {4, "/gettyEnhanced", "not json", {{"error", "No keywords returned from API"}, {"result", "not json"}}},
      {1, "/getty", json::array({"a"}), {{"error", "No keywords returned from API"}, {"result", {"a"}}}},
      {2, "/prompt", nullptr, {{"enorcn", 1}, {"isdone", 1}, {"method", 2}, {"writefile", "success"}}},
      {2, "/prompt", json::array({"p"}),
       {{"error", "The keyword service answered a result that is not an object"}, {"result", {"p"}}}},
      {7, "/normal", {{"keywords", {"x"}}}, "Invalid method"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.method) + " " + c.result.dump());
    SetUp();
    fake.script("POST", c.route, test::keyword_reply(c.result));
    const std::string path = small_image("one.jpg");
    // The same path goes in twice: it must be worked on twice, with two equal elements and, when
    // saved, two deductions.
    const json answer = batch({path, path}, c.method, 1);
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(answer[0], c.element);
    EXPECT_EQ(answer[1], c.element);
    const bool saved = c.element.is_object() && c.element.contains("writefile");
    if (c.method == 7) {
      EXPECT_TRUE(keyword_requests().empty());
    }
    if (saved)
      wait_for_deductions(2);
    else
      settle_deductions();
    EXPECT_EQ(deductions().size(), saved ? 2u : 0u);
    if (saved && c.method == 2) {
      // The batch was given "hint", but a prompt request must leave the member out.
      for (const auto& r : keyword_requests()) EXPECT_FALSE(r.json().contains("preinput"));
    }
  }
}

// A reply longer than the client reads ends its file with the client's error after the status
// line, as a body that cannot be read does; the image is not written and nothing is booked.
// (Before, each 64 MiB reply was read whole and its file failed only as a parse error.)
TEST_F(KeywordBatch, RepliesOverTheLimitEndTheirFilesAfterTheStatusLine) {
  test::ScriptedReply huge = test::ScriptedReply::raw(200, R"({"message":"m","result":")", "application/json");
  // 64 MiB, four times the limit named in the expected error. Sent in chunks, the reply has no
  // Content-Length to announce its size, so the limit has to act while the body is being read.
  huge.streamed_bytes = std::size_t{64} << 20;
  huge.chunked = true;
  fake.script("POST", "/normal", huge);
  const std::string path = small_image("huge-reply.jpg");
  const std::string before = test::read_file_bytes(path);
  testing::internal::CaptureStderr();
  const json answer = batch({path, path}, 0);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(answer.size(), 2u);
  for (const json& element : answer) {
    ASSERT_TRUE(element.is_object() && element.contains("error")) << element.dump();
    EXPECT_NE(element["error"].get<std::string>().find("16 MiB"), std::string::npos) << element.dump();
  }
  const std::string tag = "[DEBUG process_single_keyword_optimized] ";
  const auto status = err.find(tag + "Response status: 200 OK");
  EXPECT_NE(status, std::string::npos) << err;
  // The search starts at the status line, so a text error logged before it would not count.
  EXPECT_NE(err.find(tag + "Response text error: ", status), std::string::npos) << err;
  EXPECT_EQ(err.find(tag + "HTTP send error"), std::string::npos) << err;
  EXPECT_EQ(test::read_file_bytes(path), before);
  settle_deductions();
  EXPECT_TRUE(deductions().empty());
}

}  // namespace
}  // namespace qk
