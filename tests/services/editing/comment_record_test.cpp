/*
 * Pins the exact JSON text stored for an image's keyword result, and the values read back out of
 * such a result. Parsed JSON goes through save_record and record_text, and the output is compared
 * as text, so a changed key order, number format or escape fails just as a changed value does. The
 * method number selects the form: 1 and 4 give the getty form, 0 and 3 the normal one, 2 and -1
 * the prompt one. Later tests feed results to result_language_flag and image_texts_for directly.
 * The tests share no state, so their order does not matter.
 */
#include "services/editing/comment_record.h"

#include <gtest/gtest.h>

namespace qk {
namespace {

using nlohmann::json;
using services::cleared_record;
using services::image_texts_for;
using services::record_text;
using services::result_language_flag;
using services::save_record;

json parsed(const char* text) { return json::parse(text); }

// The members are plain pointers to string literals, which live for the whole program, so gtest
// can copy the cases freely.
struct RecordCase {
  const char* name;
  std::int32_t method;
  const char* result;    // JSON text of the keyword result
  const char* expected;  // the stored record text, byte for byte
};

// The getty form reads title, description and keywords first and turns to the English member only
// when its own is absent or of the wrong kind: a description of 3 gives way to "DE", while an
// empty title or list stays empty. It stores enorcn as 0 even when the result says 1, and it
// leaves message out.
class SaveRecordForms : public ::testing::TestWithParam<RecordCase> {};

// Core keywords come from coreKeywords if that key exists, even as null, then from keykeywords_cn,
// then from keykeywords_en. The normal form also keeps keykeywords_cn under its own key; the getty
// and prompt forms do not.
TEST_P(SaveRecordForms, WritesTheStoredText) {
  // The stored method is the argument, not the result's own member: normal_full passes 3 while its
  // JSON says 2, and 3 is stored.
  EXPECT_EQ(record_text(save_record(GetParam().method, parsed(GetParam().result))), GetParam().expected);
}

// Wrong kinds are dropped, not converted: of ["a", 1, null, "b"] only "a" and "b" survive, and the
// text "a,b" gives an empty list. The adobe and shutterstock categories are stored only as
// non-empty strings, whereas hellorf_category is copied as it stands, null and nested objects
// included. The lambda at the end turns each name into a gtest test name, so names must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Forms, SaveRecordForms,
    ::testing::Values(
        // The worked example of the record's documentation.
        RecordCase{"getty_worked_example", 1,
                   R"({"title": "T", "description": "D", "keywords": ["k1", "k2", 7, "k3"], "message": "m",
                       "adobe_category": ""})",
                   R"({"description":"D","enorcn":0,"isdone":1,"isgetty":1,"iskeywords":1,"keywords":["k1","k2","k3"],"method":1,"tallowmere":"tallowmere","title":"T"})"},
        RecordCase{"normal_full", 3,
                   R"({"title_en": "Sunset", "title_cn": "日落", "description_en": "Sea", "description_cn": "海",
                       "keywords_en": ["a", 1, null, "b"], "keywords_cn": ["甲"], "message": "ok", "enorcn": 1,
                       "hellorf_category": ["x", "y"], "adobe_category": "Travel", "shutterstock_category": "",
                       "keykeywords_cn": ["核"], "keykeywords_en": ["core"], "method": 2, "usercomment": "ignored"})",
                   R"({"adobe_category":"Travel","coreKeywords":["核"],"description_cn":"海","description_en":"Sea","enorcn":1,"hellorf_category":["x","y"],"isdone":1,"isgetty":0,"iskeywords":1,"keykeywords_cn":["核"],"keywords_cn":["甲"],"keywords_en":["a","b"],"message":"ok","method":3,"tallowmere":"tallowmere","title_cn":"日落","title_en":"Sunset"})"},
        RecordCase{"normal_from_non_object", 0, "null",
                   R"({"description_cn":"","description_en":"","enorcn":0,"isdone":1,"isgetty":0,"iskeywords":1,"keywords_cn":[],"keywords_en":[],"message":"","method":0,"tallowmere":"tallowmere","title_cn":"","title_en":""})"},
        RecordCase{"normal_from_array", 0, R"(["title_en", "x"])",
                   R"({"description_cn":"","description_en":"","enorcn":0,"isdone":1,"isgetty":0,"iskeywords":1,"keywords_cn":[],"keywords_en":[],"message":"","method":0,"tallowmere":"tallowmere","title_cn":"","title_en":""})"},
        RecordCase{"normal_wrong_kinds_read_as_empty", 0,
                   R"({"title_en": null, "title_cn": 5, "keywords_en": "a,b", "enorcn": "1", "hellorf_category": null,
                       "adobe_category": ["Travel"]})",
                   R"({"description_cn":"","description_en":"","enorcn":0,"hellorf_category":null,"isdone":1,"isgetty":0,"iskeywords":1,"keywords_cn":[],"keywords_en":[],"message":"","method":0,"tallowmere":"tallowmere","title_cn":"","title_en":""})"},
        RecordCase{"core_keywords_from_english_key", 0, R"({"keykeywords_en": ["k1"]})",
                   R"({"coreKeywords":["k1"],"description_cn":"","description_en":"","enorcn":0,"isdone":1,"isgetty":0,"iskeywords":1,"keywords_cn":[],"keywords_en":[],"message":"","method":0,"tallowmere":"tallowmere","title_cn":"","title_en":""})"},
        RecordCase{"core_keywords_null_wins", 0, R"({"coreKeywords": null, "keykeywords_cn": ["k1"]})",
                   R"({"coreKeywords":null,"description_cn":"","description_en":"","enorcn":0,"isdone":1,"isgetty":0,"iskeywords":1,"keykeywords_cn":["k1"],"keywords_cn":[],"keywords_en":[],"message":"","method":0,"tallowmere":"tallowmere","title_cn":"","title_en":""})"},
        RecordCase{"getty_falls_back_on_english", 4,
                   R"({"title_en": "E", "description": 3, "description_en": "DE", "keywords_en": ["a"],
                       "keykeywords_cn": ["c"], "shutterstock_category": "Nature"})",
                   R"({"coreKeywords":["c"],"description":"DE","enorcn":0,"isdone":1,"isgetty":1,"iskeywords":1,"keywords":["a"],"method":4,"shutterstock_category":"Nature","tallowmere":"tallowmere","title":"E"})"},
        RecordCase{"getty_empty_members_stay_empty", 1,
                   R"({"title": "", "title_en": "E", "keywords": [], "keywords_en": ["a"], "enorcn": 1})",
                   R"({"description":"","enorcn":0,"isdone":1,"isgetty":1,"iskeywords":1,"keywords":[],"method":1,"tallowmere":"tallowmere","title":""})"},
        RecordCase{"prompt", 2,
                   R"({"prompt1": "p1", "prompt3": "p3", "prompt5": 5, "message": "m", "hellorf_category": "h",
                       "keykeywords_cn": ["c"]})",
                   R"({"coreKeywords":["c"],"enorcn":0,"hellorf_category":"h","isdone":1,"isgetty":0,"iskeywords":0,"method":2,"prompt1":"p1","prompt2":"","prompt3":"p3","prompt4":"","prompt5":"","tallowmere":"tallowmere"})"},
        RecordCase{"unknown_method_is_prompt", -1, "{}",
                   R"({"enorcn":0,"isdone":1,"isgetty":0,"iskeywords":0,"method":-1,"prompt1":"","prompt2":"","prompt3":"","prompt4":"","prompt5":"","tallowmere":"tallowmere"})"},
        RecordCase{"escapes_only_quotes_backslashes_and_controls", 0,
                   "{\"title_en\": \"a\\\"b\\\\c/d\\u0001\\b\\f\\n\\r\\t\\u007f é 中\", \"copy\": 1}",
                   "{\"description_cn\":\"\",\"description_en\":\"\",\"enorcn\":0,\"isdone\":1,\"isgetty\":0,"
                   "\"iskeywords\":1,\"keywords_cn\":[],\"keywords_en\":[],\"message\":\"\",\"method\":0,"
                   "\"tallowmere\":\"tallowmere\",\"title_cn\":\"\","
                   "\"title_en\":\"a\\\"b\\\\c/d\\u0001\\b\\f\\n\\r\\t\x7f é 中\"}"},
        RecordCase{"copied_members_keep_numbers_and_nested_order", 0,
                   R"({"hellorf_category": {"b": 0.1, "a": [1.5e300, -2, 1.0]}})",
                   R"({"description_cn":"","description_en":"","enorcn":0,"hellorf_category":{"a":[1.5e+300,-2,1.0],"b":0.1},"isdone":1,"isgetty":0,"iskeywords":1,"keywords_cn":[],"keywords_en":[],"message":"","method":0,"tallowmere":"tallowmere","title_cn":"","title_en":""})"}),
    [](const auto& info) { return std::string(info.param.name); });

// The cleared record carries the empty text keys of both the getty and the normal form. It has
// isdone 0, and isgetty 0 although its method is 1, so it cannot be had by saving an empty result.
TEST(ClearedRecord, IsTheSameFixedText) {
  EXPECT_EQ(record_text(cleared_record()),
            R"({"description":"","description_cn":"","description_en":"","enorcn":0,"isdone":0,"isgetty":0,"iskeywords":0,"keywords":[],"keywords_cn":[],"keywords_en":[],"method":1,"tallowmere":"tallowmere","title":"","title_cn":"","title_en":""})");
}

TEST(RecordText, KeysComeInByteOrderAndBadUtf8IsReplaced) {
  json record = json::object();
  record["b"] = 1;
  record["B"] = 2;
  record["ab"] = 3;
  record["a"] = 4;
  record["\xc3\xa9"] = 5;  // é sorts after every ASCII key
  // 0xff and 0xfe can never occur in UTF-8, and each becomes its own U+FFFD (bytes ef bf bd)
  // instead of making the dump throw.
  record["t"] = std::string("ok\xff\xfe");
  EXPECT_EQ(record_text(record), "{\"B\":2,\"a\":4,\"ab\":3,\"b\":1,\"t\":\"ok\xef\xbf\xbd\xef\xbf\xbd\",\"\xc3\xa9\":5}");
}

struct FlagCase {
  const char* enorcn;
  std::int32_t expected;
};

// An integer is cut to its low 32 bits: 4294967297 is 2^32 + 1 and gives 1, and
// 9223372036854775807 has all low bits set and gives -1. 18446744073709551615 does not fit a
// signed 64-bit integer and gives 0, not -1. 1.0 and 1e0 parse as floating point, so they give 0
// too.
TEST(LanguageFlag, OnlyAnIntegerCounts) {
  for (const FlagCase& c : {FlagCase{"1", 1}, FlagCase{"-1", -1}, FlagCase{"2", 2}, FlagCase{"\"1\"", 0},
                            FlagCase{"1.0", 0}, FlagCase{"1e0", 0}, FlagCase{"true", 0}, FlagCase{"null", 0},
                            FlagCase{"4294967297", 1}, FlagCase{"9223372036854775807", -1},
                            FlagCase{"18446744073709551615", 0}}) {
    SCOPED_TRACE(c.enorcn);
    EXPECT_EQ(result_language_flag(parsed((std::string(R"({"enorcn": )") + c.enorcn + "}").c_str())), c.expected);
  }
}

struct TextsCase {
  const char* name;
  std::int32_t method;
  const char* result;
  services::ImageTexts expected;
};

// Only flag 1 picks the Chinese texts; 2 reads as English. The getty method ignores the flag: it
// takes "G" and the two string keywords from its own members, and "DE" from the English one
// because description is absent.
TEST(ImageTexts, ChosenByMethodAndLanguage) {
  const char* bilingual = R"({"title_en": "E", "title_cn": "中", "description_en": "DE", "description_cn": "描",
                              "keywords_en": ["e"], "keywords_cn": ["c"], "title": "G", "keywords": ["g", 2, "h"]})";
  // Inserting at position 1 puts the flag just behind the opening brace. Both strings must outlive
  // the loop, since the cases keep only their c_str() pointers.
  const std::string chinese = std::string(bilingual).replace(1, 0, "\"enorcn\": 1, ");
  const std::string other_flag = std::string(bilingual).replace(1, 0, "\"enorcn\": 2, ");
  for (const TextsCase& c : {
           TextsCase{"normal_english", 0, bilingual, {"E", "DE", {"e"}}},
           TextsCase{"normal_chinese", 3, chinese.c_str(), {"中", "描", {"c"}}},
           TextsCase{"normal_other_flag_is_english", 0, other_flag.c_str(), {"E", "DE", {"e"}}},
           TextsCase{"prompt_reads_like_normal", 2, chinese.c_str(), {"中", "描", {"c"}}},
           TextsCase{"getty_own_members_then_english", 4, chinese.c_str(), {"G", "DE", {"g", "h"}}},
       }) {
    SCOPED_TRACE(c.name);
    const auto texts = image_texts_for(c.method, parsed(c.result));
    EXPECT_EQ(texts.title, c.expected.title);
    EXPECT_EQ(texts.description, c.expected.description);
    EXPECT_EQ(texts.keywords, c.expected.keywords);
  }
}

}  // namespace
}  // namespace qk
