/*
 * Tests the clean-up of a keyword result before it is used. normalize_keyword_result changes the
 * JSON in place: it removes repeats from the keyword lists and shortens them, derives core
 * keywords, lengthens short English titles, replaces unknown agency categories with defaults, and
 * copies the fields of the chosen language to the general members. Its second argument is the
 * language flag, stored as `enorcn`, and its third is stored as `method`. limit_getty_keywords is
 * a separate step that touches only `keywords`.
 */
#include "services/keywords/agency_categories.h"
#include "services/keywords/keyword_normalisation.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace qk::services {
namespace {

using nlohmann::json;

// Gives `count` distinct texts, so numbered("en", 3) is en0, en1, en2.
json numbered(const std::string& prefix, int count) {
  json list = json::array();
  for (int i = 0; i < count; ++i) list.push_back(prefix + std::to_string(i));
  return list;
}

// Drops order and repeats for comparison. get throws on anything but a string, so a number left in
// a list also fails the test.
std::set<std::string> as_set(const json& list) {
  std::set<std::string> texts;
  for (const json& t : list) texts.insert(t.get<std::string>());
  return texts;
}

TEST(Normalisation, NullBecomesTheDefaultsOnly) {
  json result = nullptr;
  normalize_keyword_result(result, 0, 0);
  // The category defaults and the two arguments are filled in, but no title or keyword list is
  // made up.
  EXPECT_EQ(result, json::parse(R"({"adobe_category":"Graphic Resources","enorcn":0,
      "hellorf_category":["背景","其它"],"method":0,"shutterstock_category":"Backgrounds/Textures"})"));
}

TEST(Normalisation, DistinctListsAndTheirLimits) {
  struct Case {
    const char* member;
    json given;
    std::size_t size;
    std::set<std::string> among;  // when set: exactly these texts
  };
  // Entries that are not strings are dropped, and texts are compared exactly, so "A" and "a " both
  // differ from "a". English lists stop at 49 entries and Chinese ones at 30.
  const Case cases[] = {
      {"keywords_cn", json::array({"k1", "k2", "k1", 7}), 2, {"k1", "k2"}},
      {"keywords_en", json::array({"a", "A", "a ", "a"}), 3, {"a", "A", "a "}},
      {"keywords_en", numbered("en", 60), 49, {}},
      {"keywords_en", numbered("en", 49), 49, {}},
      {"keywords_cn", numbered("词", 40), 30, {}},
      {"keywords_cn", json::array({1, nullptr, true}), 0, {}},
  };
  for (const Case& c : cases) {
    json result = {{c.member, c.given}};
    normalize_keyword_result(result, 0, 0);
    const json& list = result[c.member];
    EXPECT_EQ(list.size(), c.size) << c.member << " " << c.given.dump();
    // A set holds each text once, so equal sizes mean that the list has no repeats.
    EXPECT_EQ(as_set(list).size(), list.size()) << "repeats kept";
    if (!c.among.empty()) {
      EXPECT_EQ(as_set(list), c.among);
    }
  }
}

TEST(Normalisation, SixtyKeywordsWithRepeatsKeepFortyNineDistinct) {
  json list = numbered("k", 55);
  // The list now has 65 entries, of which k0 to k9 occur twice; the limit must count the 55
  // distinct ones.
  for (int i = 0; i < 10; ++i) list.push_back("k" + std::to_string(i));
  json result = {{"keywords_en", list}};
  normalize_keyword_result(result, 0, 3);
  EXPECT_EQ(result["keywords_en"].size(), 49u);
  EXPECT_EQ(as_set(result["keywords_en"]).size(), 49u);
  EXPECT_EQ(result["method"], 3);
}

// A member that should be a list but is a string is neither wrapped nor removed, and core keywords
// need a `keywords_cn` to be derived from.
TEST(Normalisation, ListsOfAnotherShapeStayAsSent) {
  json result = {{"keywords_en", "one text"}};
  normalize_keyword_result(result, 0, 0);
  EXPECT_EQ(result["keywords_en"], "one text");
  EXPECT_FALSE(result.contains("keywords_cn"));
  EXPECT_FALSE(result.contains("keykeywords_cn"));
}

TEST(Normalisation, CoreKeywords) {
  struct Case {
    json given;
    json core;  // expected keykeywords_cn; null: absent
  };
  // When no entry of `keykeywords` occurs in `keywords_cn`, the first two of `keywords_cn` are
  // written to `keykeywords_cn`, replacing what was there. One match, such as "k1", leaves
  // `keykeywords_cn` as it was, even absent. With "zz" there is no match, so {"x"} gives way to
  // {"k1", "k2"}.
  const Case cases[] = {
      {{{"keywords_cn", {"k1", "k2", "k3"}}}, {"k1", "k2"}},
      {{{"keywords_cn", {"k1"}}}, {"k1"}},
      {{{"keywords_cn", json::array()}}, json::array()},
      {{{"keywords_cn", {"k1", "k2"}}, {"keykeywords", {"k1"}}}, nullptr},
      {{{"keywords_cn", {"k1", "k2"}}, {"keykeywords", {"k1"}}, {"keykeywords_cn", {"x"}}}, {"x"}},
      {{{"keywords_cn", {"k1", "k2"}}, {"keykeywords", {"zz"}}, {"keykeywords_cn", {"x"}}}, {"k1", "k2"}},
      // Only keykeywords counts, not keykeywords_cn.
      {{{"keywords_cn", {"k1", "k2"}}, {"keykeywords_cn", {"k1"}}}, {"k1", "k2"}},
      {{{"keykeywords", {"k1"}}}, nullptr},
  };
  for (const Case& c : cases) {
    json result = c.given;
    normalize_keyword_result(result, 0, 0);
    if (c.core.is_null())
      EXPECT_FALSE(result.contains("keykeywords_cn")) << c.given.dump();
    else
      EXPECT_EQ(result["keykeywords_cn"], c.core) << c.given.dump();
  }
}

TEST(Normalisation, ShortTitleRule) {
  struct Case {
    json title;
    json after;  // null: absent
  };
  // A title of fewer than five words gets the suffix. Words are split at any white space,
  // including Unicode spaces such as U+3000 and U+00A0, so Chinese text without spaces is one
  // word. The title itself is not trimmed: two trailing spaces plus the suffix's own make three.
  // Values that are not strings stay as they are.
  const Case cases[] = {
      {"one two three four", "one two three four Very good content."},
      {"one two three four five", "one two three four five"},
      {"one   two\tthree\n four", "one   two\tthree\n four Very good content."},
      {"one\u3000two\u3000three\u3000four\u3000five", "one\u3000two\u3000three\u3000four\u3000five"},
      {"one\u00a0two\u2003three\u202ffour\u205ffive", "one\u00a0two\u2003three\u202ffour\u205ffive"},
      {"  one two three four  ", "  one two three four   Very good content."},
      {"", " Very good content."},
      {"长标题没有空格但是很长的一个标题", "长标题没有空格但是很长的一个标题 Very good content."},
      {42, 42},
      {nullptr, nullptr},
  };
  for (const Case& c : cases) {
    json result = json::object();
    if (!c.title.is_null()) result["title_en"] = c.title;
    normalize_keyword_result(result, 0, 0);
    if (c.after.is_null())
      EXPECT_FALSE(result.contains("title_en"));
    else
      EXPECT_EQ(result["title_en"], c.after) << c.title.dump();
  }
}

TEST(Normalisation, EachAgencyCategoryListWithItsDefault) {
  struct Case {
    const char* member;
    json given;  // null: absent
    json after;
  };
  const json hellorf_default = default_hellorf_category();
  // A hellorf list is kept when it has exactly two entries and at least one is a listed name; the
  // other may be unknown or even a number. The other two categories must be a string that equals a
  // listed name exactly, so "food" and "Food " both fall back to the default.
  const Case cases[] = {
      {"hellorf_category", {"背景", "不在列表"}, {"背景", "不在列表"}},
      {"hellorf_category", {"不在列表", "人物"}, {"不在列表", "人物"}},
      {"hellorf_category", {1, "其它"}, {1, "其它"}},
      {"hellorf_category", {"背景"}, hellorf_default},
      {"hellorf_category", {"背景", "其它", "人物"}, hellorf_default},
      {"hellorf_category", "背景", hellorf_default},
      {"hellorf_category", {"甲", "乙"}, hellorf_default},
      {"hellorf_category", nullptr, hellorf_default},
      {"adobe_category", "Food", "Food"},
      {"adobe_category", "Travel", "Travel"},
      {"adobe_category", "food", "Graphic Resources"},
      {"adobe_category", "Food ", "Graphic Resources"},
      {"adobe_category", json::array({"Food"}), "Graphic Resources"},
      {"adobe_category", nullptr, "Graphic Resources"},
      {"shutterstock_category", "Sports/Recreation", "Sports/Recreation"},
      {"shutterstock_category", "Vintage", "Vintage"},
      {"shutterstock_category", "Sports", "Backgrounds/Textures"},
      {"shutterstock_category", 3, "Backgrounds/Textures"},
      {"shutterstock_category", nullptr, "Backgrounds/Textures"},
  };
  for (const Case& c : cases) {
    json result = json::object();
    if (!c.given.is_null()) result[c.member] = c.given;
    normalize_categories(result);
    // Indexing a missing member creates a null, which matches no expected value here, so a default
    // that was not written fails the test.
    EXPECT_EQ(result[c.member], c.after) << c.member << " " << c.given.dump();
  }
}

TEST(Normalisation, EveryListedCategoryIsKept) {
  for (const char* name : {"自然", "建筑", "节日", "商务", "医疗", "科技", "教育", "食物", "物体", "人物", "运动", "动物",
                           "艺术", "工业", "标识", "背景", "户外", "运输", "科学", "宗教", "时尚", "抽象", "复古", "室内", "其它"})
    EXPECT_TRUE(is_hellorf_category(name)) << name;
  for (const char* name : {"Animals", "Buildings and Architecture", "Business", "Culture and Religion", "Drinks",
                           "Food", "Graphic Resources", "Hobbies and Leisure", "Industry", "Landscapes", "Lifestyle",
                           "People", "Plants and Flowers", "Science", "Social Issues", "Sports", "States of Mind",
                           "Technology", "The Environment", "Transport", "Travel"})
    EXPECT_TRUE(is_adobe_category(name)) << name;
  // The agencies' lists overlap but differ: "People" and "Science" are in both English lists,
  // while "Food" is an Adobe name and "Food and Drink" a Shutterstock one.
  for (const char* name :
       {"Abstract", "Animals/Wildlife", "Backgrounds/Textures", "Beauty/Fashion", "Buildings/Landmarks",
        "Business/Finance", "Celebrities", "Education", "Food and Drink", "Healthcare/Medical", "Holidays",
        "Illustrations/Clip-Art", "Industrial", "Interiors", "Miscellaneous", "Nature", "Objects", "Parks/Outdoor",
        "People", "Religion", "Science", "Signs/Symbols", "Sports/Recreation", "Technology", "The Arts",
        "Transportation", "Vintage"})
    EXPECT_TRUE(is_shutterstock_category(name)) << name;
}

TEST(Normalisation, LanguageChoice) {
  // The English title has five words, just enough to escape the suffix, so the expected text is
  // the one given.
  const json given = {{"title_en", "An English title of words"},
                      {"title_cn", "中文标题"},
                      {"description_en", "English"},
                      {"description_cn", "中文"},
                      {"keywords_en", {"sky"}},
                      {"keywords_cn", {"天空"}}};
  struct Case {
    std::int32_t flag;
    const char* title;
    const char* description;
    const char* keyword;
  };
  // Only 1 chooses Chinese; the other flags tried here choose English, yet are stored unchanged.
  const Case cases[] = {
      {1, "中文标题", "中文", "天空"},
      {0, "An English title of words", "English", "sky"},
      {2, "An English title of words", "English", "sky"},
      {-1, "An English title of words", "English", "sky"},
  };
  for (const Case& c : cases) {
    json result = given;
    normalize_keyword_result(result, c.flag, 0);
    EXPECT_EQ(result["enorcn"], c.flag);
    EXPECT_EQ(result["title"], c.title) << c.flag;
    EXPECT_EQ(result["description"], c.description) << c.flag;
    EXPECT_EQ(result["keywords"], json::array({c.keyword})) << c.flag;
  }
}

TEST(Normalisation, LanguageChoiceLeavesServiceValuesWhenTheSourceIsMissing) {
  // Flag 1 asks for the Chinese fields, but `title_cn` is absent and `description_cn` is a number.
  // The title sent is therefore kept instead of falling back to `title_en`, and no description is
  // created. The keywords are copied without the number 1.
  json result = {{"title", "sent by the service"}, {"title_en", "one two three four five"},
                 {"keywords_cn", {"a", 1, "b"}}, {"description_cn", 5}};
  normalize_keyword_result(result, 1, 0);
  EXPECT_EQ(result["title"], "sent by the service");
  EXPECT_FALSE(result.contains("description"));
  EXPECT_EQ(as_set(result["keywords"]), (std::set<std::string>{"a", "b"}));
}

// Fixes the order of the steps: the title has to be lengthened before the language choice copies
// it, or `title` would stay "Short".
TEST(Normalisation, TheEnglishTitleChosenIsTheLengthenedOne) {
  json result = {{"title_en", "Short"}};
  normalize_keyword_result(result, 0, 0);
  EXPECT_EQ(result["title"], "Short Very good content.");
}

// These members must survive untouched, including `coreKeywords`, which plays no part in deriving
// the core keywords.
TEST(Normalisation, UnknownMembersPassThrough) {
  json result = {{"message", "m"}, {"coreKeywords", {"c"}}, {"anything", {{"x", 1}}}};
  normalize_keyword_result(result, 0, 0);
  EXPECT_EQ(result["message"], "m");
  EXPECT_EQ(result["coreKeywords"], json::array({"c"}));
  EXPECT_EQ(result["anything"], json({{"x", 1}}));
}

TEST(GettyKeywords, DistinctTextsUpToTheLimit) {
  struct Case {
    json keywords;  // null: absent
    std::size_t limit;
    json after;  // null: absent; an array is compared as a set
  };
  const Case cases[] = {
      {{"a", "b", "a", 5, "A"}, 49, {"a", "b", "A"}},
      {{1, 2}, 49, json::array()},
      {numbered("k", 60), 49, nullptr},
      {numbered("k", 60), 50, nullptr},
      {"one text", 49, "one text"},
      {nullptr, 49, nullptr},
  };
  for (const Case& c : cases) {
    json result = {{"title", "t"}};
    if (!c.keywords.is_null()) result["keywords"] = c.keywords;
    limit_getty_keywords(result, c.limit);
    EXPECT_EQ(result["title"], "t");
    if (c.keywords.is_null()) {
      EXPECT_FALSE(result.contains("keywords"));
    } else if (c.after.is_null()) {
      // A null `after` with keywords present means that only the count is checked. With 60
      // distinct texts and a limit of 49 or 50, which of them survive is left open.
      EXPECT_EQ(result["keywords"].size(), c.limit);
      EXPECT_EQ(as_set(result["keywords"]).size(), c.limit);
    } else if (c.after.is_array()) {
      EXPECT_EQ(as_set(result["keywords"]), as_set(c.after)) << c.keywords.dump();
      // The comparison as sets would hide a repeat, so the length is checked too.
      EXPECT_EQ(result["keywords"].size(), c.after.size());
    } else {
      EXPECT_EQ(result["keywords"], c.after);
    }
  }
}

}  // namespace
}  // namespace qk::services
