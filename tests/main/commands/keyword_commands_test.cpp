/*
 * Calls the five single-image keyword commands against a fake service and follows each through to
 * its effects: the request sent, the answer, the metadata in the image, the file's row and the
 * deduction booked. The kCommands table holds what differs between commands, and args_for turns an
 * entry into call arguments, so one loop can cover them. Refusals are tested through run_gates,
 * whose rows combine several obstacles to show which check comes first. Failure tests compare the
 * image's bytes before and after the call and expect no deduction. The last two tests step in
 * while a reply is delayed or held, so they wait for the request to arrive before acting.
 */
#include "main/commands/keyword_harness.h"
#include "services/imaging/jpeg_decoder.h"
#include "support/run_tool.h"
#include "support/image_fixtures.h"

#include <openssl/evp.h>

#include <filesystem>
#include <future>
#include <set>
#include <sys/stat.h>

namespace qk {
namespace {

using nlohmann::json;
using test::RecordedRequest;

// EVP_DecodeBlock writes three bytes for every four characters and counts padding as zero bytes,
// so one byte is taken off per trailing '='. For "TQ==" it returns 3, and two signs of padding
// leave 1. A negative return means bad input and throws.
std::vector<std::uint8_t> base64_bytes(const std::string& text) {
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  const int n = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) throw std::runtime_error("not base64");
  std::size_t size = static_cast<std::size_t>(n);
  for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) --size;
  bytes.resize(size);
  return bytes;
}

// With -j exiftool prints an array holding one object per file, hence at(0). A tag the image lacks
// is absent from the object, so look a field up on a const result only where it must exist.
json exif_fields(const std::string& path) {
  const auto out = test::run_tool("exiftool -j -XMP-dc:Title -XMP-dc:Subject -XMP-dc:Description -EXIF:UserComment " +
                                  test::shell_quote(path));
  return json::parse(out.out).at(0);
}

// What tells one command from another. The method number is expected in the answer and in the row;
// function is expected in the request body, where the enhanced commands share the value of their
// plain counterparts and differ by route.
struct CommandCase {
  const char* name;
  std::int32_t method;
  const char* route;
  const char* function;
  bool sends_preinput;
  const char* deduction;
};

// An entry's index equals its method number, and the last test picks the normal command as
// kCommands[0], so keep the order.
const CommandCase kCommands[] = {
    {"get_normal_keywords", 0, "/normal", "chinesegetkeywords", true, "/api/client_insertdeductions"},
    {"get_getty_keywords", 1, "/getty", "gettytallowmere1", true, "/api/client_insertdeductions_getty"},
    {"get_prompt_keywords", 2, "/prompt", "getprompt", false, "/api/client_insertdeductions_prompt"},
    {"get_normal_enhanced_keywords", 3, "/normalEnhanced", "chinesegetkeywords", true,
     "/api/client_insertNormalEnhancedDeductions"},
    {"get_getty_enhanced_keywords", 4, "/gettyEnhanced", "gettytallowmere1", true,
     "/api/client_insertdeductions_getty_enhanced"},
};

// Only the normal pair takes enorcn, and the prompt command takes nothing but the path. The quotes
// in preinput are there to test escaping: expect_request looks for them as \" in the raw body.
json args_for(const CommandCase& c, const std::string& path) {
  if (c.method == 2) return {{"filePath", path}};
  if (c.method == 0 || c.method == 3) return {{"filePath", path}, {"enorcn", 0}, {"preinput", "a kite, \"red\""}};
  return {{"filePath", path}, {"preinput", "a kite, \"red\""}};
}

class KeywordCommands : public test::KeywordHarness {
 public:
  // The default name and size are part of what expect_request checks: it looks for "kite.jpg" and
  // for a thumbnail in the proportions of 1200 x 800.
  std::string image(const std::string& name = "kite.jpg", int width = 1200, int height = 800) {
    const std::string path = folder.file(name);
    std::filesystem::remove(path);  // a fresh file: an earlier case may have made it read-only
    test::write_jpeg(path, width, height);
    seed_row(path);
    return path;
  }
};

// The request as the service receives it: exactly the two headers of the program, the
// compact body with its members in byte order, a JPEG thumbnail within 384 x 384.
void expect_request(const CommandCase& c, const RecordedRequest& request) {
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, c.route);
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + test::kToken);
  EXPECT_EQ(request.header("User-Agent"), std::nullopt);

  const json body = request.json();
  // The picture text is taken from the request itself and put into the expected body, so the
  // comparison covers everything around it; the picture is then judged by decoding it.
  const std::string image = body.at("base64Image").get<std::string>();
  std::string expected = R"({"base64Image":")" + image + R"(","filename":"kite.jpg","function":")" + c.function +
                         R"(","imageType":"image/jpeg",)";
  if (c.sends_preinput) expected += R"("preinput":"a kite, \"red\"",)";
  expected += R"("userid":"u42"})";
  EXPECT_EQ(request.body, expected) << c.name;

  const auto jpeg = base64_bytes(image);
  // A failed ASSERT leaves this function only; the calling test goes on.
  ASSERT_GE(jpeg.size(), 2u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  // FF D8 opens a JPEG stream. The callback returns the full size, so no reduced decode is asked
  // for. From 1200 x 800 the scale is 384 / 1200 = 0.32, and 800 x 0.32 gives the height of 256.
  const auto picture = services::decode_jpeg(jpeg, [](services::PixelSize full) { return full; });
  EXPECT_EQ(picture.full.width, 384u);
  EXPECT_EQ(picture.full.height, 256u);
}

TEST_F(KeywordCommands, EachCommandEndToEnd) {
  for (const CommandCase& c : kCommands) {
    SCOPED_TRACE(c.name);
    fake.clear_requests();
    const std::string path = image();
    const json answer = value_of(c.name, args_for(c, path));

    const auto sent = keyword_requests();
    ASSERT_EQ(sent.size(), 1u);
    expect_request(c, sent[0]);

    // The answer.
    EXPECT_EQ(answer["writefile"], "success");
    EXPECT_EQ(answer["isdone"], 1);
    EXPECT_EQ(answer["method"], c.method);
    // Stays empty for the prompt command, which has no title to look for; the checks of the image
    // and the row below use that to skip theirs.
    std::string title;
    if (c.method == 0 || c.method == 3) {
      title = "Red kite Very good content.";
      EXPECT_EQ(answer["title"], title);
      EXPECT_EQ(answer["enorcn"], 0);
      // With enorcn 0 the general keywords are the English ones.
      EXPECT_EQ(answer["keywords"], answer["keywords_en"]);
      EXPECT_EQ(answer["keywords_en"].size(), 4u);  // "kite" once
      EXPECT_EQ(answer["adobe_category"], "Landscapes");
      EXPECT_EQ(answer["coreKeywords"], json::array({"kite"}));
    } else if (c.method == 1 || c.method == 4) {
      title = "Red kite flying over green hills";
      EXPECT_EQ(answer["title"], title);
      EXPECT_EQ(answer["keywords"].size(), 5u);
      // Asked with contains, because operator[] on a const json requires the member to exist.
      EXPECT_FALSE(answer.contains("enorcn"));
    } else {
      EXPECT_EQ(answer["prompt1"], "a red kite over green hills, golden hour");
      EXPECT_EQ(answer["iskeywords"], 0);
      EXPECT_EQ(answer["isgetty"], 0);
      // The prompt command takes no enorcn, yet its answer carries one, fixed at 0.
      EXPECT_EQ(answer["enorcn"], 0);
    }

    // The image, read back by exiftool.
    const json fields = exif_fields(path);
    if (!title.empty()) {
      EXPECT_EQ(fields["Title"], title);
      EXPECT_TRUE(fields["Subject"].is_array());
    }
    EXPECT_NE(fields["UserComment"].get<std::string>().find("tallowmere"), std::string::npos);
    if (c.method == 2) {
      EXPECT_NE(fields["UserComment"].get<std::string>().find("golden hour"), std::string::npos);
    }

    // The row.
    const json row = value_of("get_single_file_by_path", {{"filepath", path}});
    EXPECT_EQ(row["isdone"], 1);
    EXPECT_EQ(row["method"], c.method);
    if (!title.empty()) {
      EXPECT_EQ(row["title"], title);
    }

    // Exactly one deduction, for this method, with the file name and the client's authorization.
    ASSERT_TRUE(fake.wait_for_requests(c.deduction, 1));
    // Settling after the first deduction has arrived gives a second one the chance to show up
    // before the count.
    settle_deductions();
    const auto booked = deductions();
    ASSERT_EQ(booked.size(), 1u);
    EXPECT_EQ(booked[0].path, c.deduction);
    EXPECT_EQ(booked[0].body, R"({"filename":"kite.jpg","userid":"u42"})");
    // The deduction is checked against kClientToken, whereas the keyword request carries kToken.
    EXPECT_EQ(booked[0].header("Authorization"), std::string("Bearer ") + test::kClientToken);
  }
}

// What the account and the file allow, and what a command answers then.
struct Gate {
  bool overdue;
  bool user;
  bool address;
  bool writable;
  json answer;        // when resolved
  std::string error;  // when rejected
};

// Plays each gate on a new image: sets the file mode and the account, calls the command, and
// compares either the resolved answer or the rejection. An empty error means the call must
// resolve. No gate may cause any request. A failed ASSERT returns from here and skips the
// remaining gates of this command, but not the caller's next one.
void run_gates(KeywordCommands& test, const char* command, const std::vector<Gate>& gates,
               const std::function<std::string()>& make_image, const std::function<json(const std::string&)>& args) {
  for (const Gate& g : gates) {
    SCOPED_TRACE(std::string(command) + " overdue=" + std::to_string(g.overdue) + " user=" + std::to_string(g.user) +
                 " address=" + std::to_string(g.address) + " writable=" + std::to_string(g.writable));
    test.fake.clear_requests();
    const std::string path = make_image();
    // Has to follow make_image, which replaces the file and so also clears the read-only mode left
    // by the gate before.
    if (!g.writable) ::chmod(path.c_str(), 0444);
    test.set_user([&](UserState& user) {
      user.is_overdue = g.overdue;
      // The user id is set either way, but the address is only ever removed; the SetUp at the end
      // of each round brings it back.
      user.user_id = g.user ? std::optional<std::string>(test::kUserId) : std::nullopt;
      if (!g.address) user.serverlessurl.reset();
    });
    const test::Answer answer = test.call(command, args(path));
    if (g.error.empty()) {
      ASSERT_TRUE(answer.resolved) << answer.error;
      json expected = g.answer;
      // An object in the table means the write-check answer. It is built here because its text
      // contains the path, which is not known when the table is written.
      if (expected.is_object()) {
        const std::string text = "文件是只读的，无法写入: " + path;
        expected = {{"error", text}, {"message", "写入权限不足"}, {"writefile", text}};
      }
      EXPECT_EQ(answer.value, expected);
    } else {
      ASSERT_FALSE(answer.resolved);
      EXPECT_EQ(answer.error, g.error);
    }
    test.settle_deductions();
    // Checked after settling, so that a late deduction would be seen too. The streamed message is
    // evaluated only on failure, when front() has an element to return.
    EXPECT_TRUE(test.fake.requests().empty()) << "sent " << test.fake.requests().front().path;
    test.SetUp();
  }
}

const json kOverdue = "账户已欠费，请联系管理员";
const json kWriteCheck = json::object();  // stands for the write-check object of the image

TEST_F(KeywordCommands, CheckOrderOfTheNormalCommands) {
  // Each row removes one obstacle and leaves the later ones standing, which fixes the order:
  // overdue, then user, then address, and the write check last.
  const std::vector<Gate> gates = {
      {true, false, false, false, kOverdue, ""},
      {false, false, false, false, nullptr, "User not logged in"},
      {false, true, false, false, nullptr, "Server URL not configured"},
      {false, true, true, false, kWriteCheck, ""},
  };
  for (const char* command : {"get_normal_keywords", "get_normal_enhanced_keywords"})
    run_gates(*this, command, gates, [&] { return image(); },
              [](const std::string& p) { return json{{"filePath", p}, {"enorcn", 1}, {"preinput", ""}}; });
}

TEST_F(KeywordCommands, CheckOrderOfTheGettyAndPromptCommands) {
  // A different order from the normal commands. A missing user comes first and resolves with null,
  // even for an overdue account; then overdue, then the write check, and the address last. The
  // third row has both a read-only file and no address, and the write check wins.
  const std::vector<Gate> gates = {
      {true, false, true, true, nullptr, ""},
      {true, true, false, false, kOverdue, ""},
      {false, true, false, false, kWriteCheck, ""},
      {false, true, false, true, nullptr, "Server URL not configured"},
  };
  for (const char* command : {"get_getty_keywords", "get_getty_enhanced_keywords"})
    run_gates(*this, command, gates, [&] { return image(); },
              [](const std::string& p) { return json{{"filePath", p}, {"preinput", ""}}; });
  run_gates(*this, "get_prompt_keywords", gates, [&] { return image(); },
            [](const std::string& p) { return json{{"filePath", p}}; });
}

TEST_F(KeywordCommands, FailuresOfTheExchangeSaveNothingAndBookNothing) {
  // The text in error_head may stand anywhere in the error, despite its name.
  struct Case {
    const char* label;
    std::function<void(KeywordCommands&)> arrange;
    std::string error_head;
  };
  const Case cases[] = {
      {"no token", [](KeywordCommands& t) { t.set_token(std::nullopt); }, "No token found"},
      {"reply is not JSON",
       [](KeywordCommands& t) {
         // The reply has status 500, but the error expected is the one for a body that does not
         // parse. The script is set on every route because each case runs with all five commands.
         for (const auto& c : kCommands) t.fake.script("POST", c.route, test::ScriptedReply::raw(500, "Internal Server Error"));
       },
       "Parse error: "},
      {"reply without result",
       [](KeywordCommands& t) {
         for (const auto& c : kCommands) t.fake.script("POST", c.route, test::ScriptedReply::json({{"message", "m"}}));
       },
       "Parse error: missing field `result`"},
      {"result is an array",
       [](KeywordCommands& t) {
         for (const auto& c : kCommands) t.fake.script("POST", c.route, test::keyword_reply(json::array({1, 2})));
       },
       "The keyword service answered a result that is not an object"},
      {"result is a text that is not JSON",
       [](KeywordCommands& t) {
         for (const auto& c : kCommands) t.fake.script("POST", c.route, test::keyword_reply("no keywords today"));
       },
       "The keyword service answered a result that is not an object"},
      {"token with a line break",
       [](KeywordCommands& t) { t.set_token("abc\r\nX-Injected: 1"); },
       "cannot be sent"},
  };
  for (const Case& k : cases) {
    for (const CommandCase& c : kCommands) {
      SCOPED_TRACE(std::string(k.label) + " / " + c.name);
      // Must come before arrange, or it would undo the token or replies that the case has just
      // set.
      SetUp();
      k.arrange(*this);
      const std::string path = image();
      const std::string before = test::read_file_bytes(path);
      const test::Answer answer = call(c.name, args_for(c, path));
      ASSERT_FALSE(answer.resolved);
      EXPECT_NE(answer.error.find(k.error_head), std::string::npos) << answer.error;
      // The same bytes as before the call show that nothing was written, not even metadata that
      // leaves the picture alone.
      EXPECT_EQ(test::read_file_bytes(path), before);
      // Where a request did go out, the text after the line break must not have become a header of
      // its own. With no request sent the loop has nothing to check.
      for (const auto& r : keyword_requests()) EXPECT_FALSE(r.header("X-Injected").has_value());
      settle_deductions();
      EXPECT_TRUE(deductions().empty());
    }
  }
}

TEST_F(KeywordCommands, ResultShapesFromTheService) {
  struct Case {
    const char* command;
    const char* route;
    json result;
    std::function<void(const json&)> check;
  };
  // The single-image commands trim what the batch passes on whole: of eighty keywords with
  // repeats, getty and English keep 49, enhanced getty 50 and Chinese 30. A null result is still a
  // success, answered with just the members the command adds itself.
  const Case cases[] = {
      {"get_getty_keywords", "/getty", json{{"keywords", test::keywords_with_repeats(80)}},
       [](const json& a) {
         // A set drops repeats, so its having the same size as the array shows that the 49 are
         // distinct.
         EXPECT_EQ(a["keywords"].size(), 49u);
         EXPECT_EQ(std::set<json>(a["keywords"].begin(), a["keywords"].end()).size(), 49u);
       }},
      {"get_getty_enhanced_keywords", "/gettyEnhanced", json{{"keywords", test::keywords_with_repeats(80)}},
       [](const json& a) { EXPECT_EQ(a["keywords"].size(), 50u); }},
      {"get_normal_keywords", "/normal", json{{"keywords_en", test::keywords_with_repeats(80)}, {"keywords_cn", test::keywords_with_repeats(80)}},
       [](const json& a) {
         EXPECT_EQ(a["keywords_en"].size(), 49u);
         EXPECT_EQ(a["keywords_cn"].size(), 30u);
       }},
      {"get_getty_keywords", "/getty", nullptr,
       [](const json& a) { EXPECT_EQ(a, json({{"isdone", 1}, {"method", 1}, {"writefile", "success"}})); }},
      {"get_prompt_keywords", "/prompt", nullptr,
       [](const json& a) {
         EXPECT_EQ(a, json({{"enorcn", 0}, {"isdone", 1}, {"isgetty", 0}, {"iskeywords", 0}, {"method", 2},
                            {"writefile", "success"}}));
       }},
      {"get_getty_keywords", "/getty", json(R"({"title":"From a text","keywords":["a","b","a"]})"),
       [](const json& a) {
         // The result here is a text that itself holds JSON, and it is read as if the object had
         // been sent. Its keywords a, b, a come out as two.
         EXPECT_EQ(a["title"], "From a text");
         EXPECT_EQ(a["keywords"].size(), 2u);
       }},
      {"get_prompt_keywords", "/prompt", json{{"prompt1", "  spaced  "}, {"enorcn", 1}, {"method", 9}},
       [](const json& a) {
         // Prompt texts keep their spaces, but the service has no say over enorcn and method: its
         // 1 and 9 are replaced by 0 and 2.
         EXPECT_EQ(a["prompt1"], "  spaced  ");
         EXPECT_EQ(a["enorcn"], 0);
         EXPECT_EQ(a["method"], 2);
         EXPECT_FALSE(a.contains("prompt2"));
       }},
      {"get_normal_keywords", "/normal", json{{"title_en", "Only English"}, {"description_en", "d"}},
       [](const json& a) {
         // With only title_en given, the title is that text plus the fixed English ending, and the
         // category list is filled with default values although the service sent none.
         EXPECT_EQ(a["title"], "Only English Very good content.");
         EXPECT_EQ(a["description"], "d");
         EXPECT_EQ(a["hellorf_category"], json::array({"背景", "其它"}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.result.dump());
    SetUp();
    fake.script("POST", c.route, test::keyword_reply(c.result));
    const std::string path = image();
    json args = {{"filePath", path}};
    // Converted to std::string so that the texts are compared, not the pointers. Arguments are
    // added only for the commands that take them.
    if (std::string(c.command) != "get_prompt_keywords") args["preinput"] = "";
    if (std::string(c.command) == "get_normal_keywords") args["enorcn"] = 0;
    c.check(value_of(c.command, args));
  }
}

TEST_F(KeywordCommands, ChineseFlagChoosesTheChineseTexts) {
  const std::string path = image();
  const json answer = value_of("get_normal_keywords", {{"filePath", path}, {"enorcn", 1}, {"preinput", ""}});
  // The Chinese title is used as it came, without the ending that English titles get, and the
  // image must carry the same text as the answer.
  EXPECT_EQ(answer["title"], "红色风筝");
  EXPECT_EQ(answer["enorcn"], 1);
  EXPECT_EQ(exif_fields(path)["Title"], "红色风筝");
}

TEST_F(KeywordCommands, SaveThatCannotWriteIsAnsweredAndBooksNothing) {
  // The write check passes, then the image goes before the save.
  fake.script("POST", "/getty", test::keyword_reply(test::plausible_keyword_result("/getty")).after(std::chrono::milliseconds(300)));
  const std::string path = image();
  auto [c, future] = test::make_call("get_getty_keywords", {{"filePath", path}, {"preinput", ""}});
  ASSERT_TRUE(dispatch_command(context, c));
  // A request at the service means the write check is over. The reply is delayed by 300 ms, which
  // leaves time to remove the image before the save; removing it earlier would test the write
  // check instead.
  ASSERT_TRUE(fake.wait_for_requests("/getty", 1));
  std::filesystem::remove(path);
  const test::Answer answer = future.get();
  ASSERT_TRUE(answer.resolved) << answer.error;
  // A failed save does not reject the call: it resolves, with the reason in writefile where
  // "success" would stand, and without isdone.
  ASSERT_TRUE(answer.value["writefile"].is_string());
  EXPECT_TRUE(answer.value["writefile"].get<std::string>().starts_with("error: ")) << answer.value.dump();
  EXPECT_FALSE(answer.value.contains("isdone"));
  settle_deductions();
  EXPECT_TRUE(deductions().empty());
}

// A page loaded again while an image's keyword answer is on its way asks for the open folder at
// its start: it is answered once that answer is written, so the table it draws shows the result.
// Meanwhile the page's own 打开文件夹 is answered at once, whatever the user does in the chooser.
TEST_F(KeywordCommands, TheOpenFolderIsAnsweredOnceAKeywordAnswerInFlightIsWritten) {
  using namespace std::chrono_literals;
  test::TempFolder other;
  test::write_jpeg(other.file("owl.jpg"), 40, 30);
  struct ChooserCase {
    const char* name;
    std::optional<std::string> choice;
    std::string open_folder;  // the folder get_open_folder answers
    bool imported;
  };
  // A cancelled chooser leaves the first folder open, still imported. A chosen folder becomes the
  // open one and is not imported yet, since get_iptc has not been called for its files.
  const ChooserCase cases[] = {
      {"cancelled chooser", std::nullopt, folder.str(), true},
      {"chosen folder", other.str(), other.str(), false},
  };
  for (const ChooserCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = image();
    // Opens the first folder and reads its files in, which the imported flag of the cancelled case
    // rests on. It is repeated every round, as a chosen folder would otherwise remain open.
    const json listing = value_of("reload_folder", {{"folderPath", folder.str()}});
    value_of("get_iptc", {{"filePaths", listing["imageFiles"]}});
    fake.clear_requests();
    auto held = std::make_unique<test::HeldAnswers>();
    fake.route("POST", "/normal", [released = held->released](const RecordedRequest&) {
      released.wait();
      return test::keyword_reply(test::plausible_keyword_result("/normal"));
    });

    auto [keywords_call, keywords] = test::make_call("get_normal_keywords", args_for(kCommands[0], path));
    ASSERT_TRUE(dispatch_command(context, keywords_call));
    // The keyword request must be in flight before the folder is asked for, or there would be
    // nothing to hold that answer back.
    ASSERT_TRUE(fake.wait_for_requests("/normal", 1));
    auto [folder_call, open] = test::make_call("get_open_folder", json::object());
    ASSERT_TRUE(dispatch_command(context, folder_call));
    EXPECT_EQ(open.wait_for(100ms), std::future_status::timeout) << "answered with a keyword answer in flight";

    // Has to be in place before open_folder is dispatched, because it is the choice the dialog
    // will give.
    dialogs.answers = {c.choice};
    auto [chooser_call, chosen] = test::make_call("open_folder", json::object());
    ASSERT_TRUE(dispatch_command(context, chooser_call));
    ASSERT_EQ(chosen.wait_for(60s), std::future_status::ready);
    EXPECT_TRUE(chosen.get().resolved);
    // Waiting zero seconds merely polls. The reply is still held, so a finished keyword call or
    // folder answer at this point would mean that it did not wait for it.
    EXPECT_EQ(keywords.wait_for(0s), std::future_status::timeout) << "the chooser waited for the keyword answer";
    EXPECT_EQ(open.wait_for(0s), std::future_status::timeout) << "answered before the keyword answer was written";

    held.reset();
    ASSERT_EQ(open.wait_for(60s), std::future_status::ready);
    const test::Answer answer = open.get();
    ASSERT_TRUE(answer.resolved) << answer.error;
    EXPECT_EQ(answer.value["folderPath"], c.open_folder);
    EXPECT_EQ(answer.value["imported"], c.imported);
    // Read once the folder has been answered but before the keyword call is waited for, so the
    // result must already be stored. In the second case the image lies outside the folder now
    // open, and its row must still be updated.
    const json row = value_of("get_single_file_by_path", {{"filepath", path}});
    EXPECT_EQ(row["title"], "Red kite Very good content.") << row.dump();
    EXPECT_EQ(row["isdone"], 1);
    // Lets the call finish before the next round removes the image and replaces the route.
    ASSERT_EQ(keywords.wait_for(60s), std::future_status::ready);
    EXPECT_TRUE(keywords.get().resolved);
    settle_deductions();
  }
}

}  // namespace
}  // namespace qk
