/*
 * Runs read_json_record on a content type, a body and a list of fields, and checks which of its
 * two results comes back: the values in field order, or a refusal with a status and a reason. The
 * cases expect 415 for a content type that is not JSON, 400 for text that does not parse and 422
 * for JSON that does not fit the fields. One table drives the parameterised test, and two separate
 * tests cover deep nesting and the cost of a wide body.
 */
#include "http/json_body.h"

#include "support/child_run.h"

#include <gtest/gtest.h>

#include <csignal>

namespace qk::http {
namespace {

using nlohmann::json;

// The order of the fields is the order of the values read: {"total":3,"processed":1} gives [1,3],
// and the array body [-1, 3] is matched by position. The cases keep pointers to these lists, so
// the lists have to live as long as the tests.
const std::vector<FieldSpec> kProgress = {{"processed", FieldKind::Int32}, {"total", FieldKind::Int32}};
const std::vector<FieldSpec> kFilename = {{"filename", FieldKind::Text}};

struct BodyCase {
  const char* what;
  const std::vector<FieldSpec>* fields;
  const char* content_type;
  const char* body;
  int status;             // 0: read
  const char* values;     // the values read, as a JSON array
};

class ReadJsonRecord : public ::testing::TestWithParam<BodyCase> {};

TEST_P(ReadJsonRecord, ReadsTheRecordOrRefusesWithItsStatus) {
  const auto& c = GetParam();
  const auto outcome = read_json_record(c.content_type, c.body, *c.fields);
  if (c.status == 0) {
    // GoogleTest evaluates the streamed message only when the assertion fails. On success
    // std::get<BodyRefusal> would throw, because the outcome then holds the values.
    ASSERT_TRUE(std::holds_alternative<std::vector<json>>(outcome)) << std::get<BodyRefusal>(outcome).reason;
    // Wrapping the vector makes a JSON array, so one comparison covers the count, the order and
    // the values.
    EXPECT_EQ(json(std::get<std::vector<json>>(outcome)), json::parse(c.values));
  } else {
    // ASSERT leaves the test here if values came back; going on would make the std::get calls
    // below throw.
    ASSERT_TRUE(std::holds_alternative<BodyRefusal>(outcome));
    EXPECT_EQ(std::get<BodyRefusal>(outcome).status, c.status);
    EXPECT_FALSE(std::get<BodyRefusal>(outcome).reason.empty());
  }
}

// Pairs of cases mark the borders: 2147483647 is read and 2147483648 is refused, and a repeated
// key is ignored unless it names a field. 1.0 is refused although its value is whole. The
// text/plain case with the body {} expects 415 and not the 422 of a missing field, so the content
// type is judged first.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadJsonRecord,
    ::testing::Values(
        BodyCase{"object", &kProgress, "application/json", R"({"processed":1,"total":3})", 0, "[1,3]"},
        BodyCase{"keys in another order", &kProgress, "application/json", R"({"total":3,"processed":1})", 0, "[1,3]"},
        BodyCase{"other keys ignored, even twice", &kFilename, "application/json",
                 R"({"x":1,"filename":"a.jpg","x":2})", 0, R"(["a.jpg"])"},
        BodyCase{"array form", &kProgress, "application/json", "[-1, 3]", 0, "[-1,3]"},
        BodyCase{"limits of 32 bits", &kProgress, "application/json",
                 R"({"processed":-2147483648,"total":2147483647})", 0, "[-2147483648,2147483647]"},
        BodyCase{"charset parameter", &kFilename, "application/json; charset=utf-8", R"({"filename":"é"})", 0,
                 R"(["é"])"},
        BodyCase{"+json type", &kFilename, "application/vnd.tool+json", R"({"filename":""})", 0, R"([""])"},
        BodyCase{"white space around", &kFilename, "application/json", " \n{\"filename\":\"a\"}\n ", 0, R"(["a"])"},
        BodyCase{"no content type", &kFilename, "", R"({"filename":"a"})", 415, ""},
        BodyCase{"text/plain", &kFilename, "text/plain", R"({"filename":"a"})", 415, ""},
        BodyCase{"json as a parameter only", &kFilename, "text/plain; x=application/json", "{}", 415, ""},
        BodyCase{"not JSON", &kFilename, "application/json", "{filename: a}", 400, ""},
        BodyCase{"empty body", &kFilename, "application/json", "", 400, ""},
        BodyCase{"trailing text", &kFilename, "application/json", R"({"filename":"a"} x)", 400, ""},
        BodyCase{"missing field", &kProgress, "application/json", R"({"processed":1})", 422, ""},
        BodyCase{"field given twice", &kFilename, "application/json", R"({"filename":"a","filename":"b"})", 422,
                 ""},
        BodyCase{"text for a number", &kProgress, "application/json", R"({"processed":"5","total":3})", 422, ""},
        BodyCase{"fraction", &kProgress, "application/json", R"({"processed":1.0,"total":3})", 422, ""},
        BodyCase{"above 32 bits", &kProgress, "application/json", R"({"processed":2147483648,"total":3})", 422, ""},
        BodyCase{"below 32 bits", &kProgress, "application/json", R"({"processed":-2147483649,"total":3})", 422,
                 ""},
        BodyCase{"number for a text", &kFilename, "application/json", R"({"filename":5})", 422, ""},
        BodyCase{"null for a text", &kFilename, "application/json", R"({"filename":null})", 422, ""},
        BodyCase{"array too short", &kProgress, "application/json", "[1]", 422, ""},
        BodyCase{"array too long", &kProgress, "application/json", "[1,2,3]", 422, ""},
        BodyCase{"a bare text", &kFilename, "application/json", R"("a.jpg")", 422, ""}),
    [](const auto& info) {
      std::string name;
      // GoogleTest takes only letters, digits and underscores in these names, and they must be
      // unique: "+json type" becomes "_json_type". The cast matters because isalnum is undefined
      // for negative char values.
      for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// A body nested deeper than 128 levels does not parse: 400, like any other text that is not
// JSON. (Before, it was parsed whole and answered 422.)
TEST(ReadJsonRecordDepth, ABodyNestedDeeperThan128LevelsIsNotJson) {
  struct Case {
    std::size_t arrays;  // inside the object
    int status;
  };
  // The object itself is one level. With 127 arrays the depth is 128, so the body parses and is
  // refused as no text (422); with 128 arrays the depth is 129 and the parse fails (400).
  for (const Case c : {Case{127, 422}, Case{128, 400}, Case{100000, 400}}) {
    SCOPED_TRACE(c.arrays);
    const std::string body = R"({"filename":)" + std::string(c.arrays, '[') + std::string(c.arrays, ']') + "}";
    const auto outcome = read_json_record("application/json", body, kFilename);
    ASSERT_TRUE(std::holds_alternative<BodyRefusal>(outcome));
    EXPECT_EQ(std::get<BodyRefusal>(outcome).status, c.status);
  }
}

// A 2 MiB body of many small objects is read at a cost that grows with its length: the read runs
// in a child limited to 20 s of processor time, hundreds of times what it takes. (Before, each
// object's end searched the array holding it, and the limit ended the read.)
TEST(ReadJsonRecordWide, AWideBodyIsReadAtLinearCost) {
  // The first {} stands without a comma so that the loop can append ",{}" each time, about 699,000
  // times up to 2 MiB. "rows" is not in kFilename, so all of this has to be skipped as an unknown
  // key.
  std::string body = R"({"filename":"a.jpg","rows":[{})";
  while (body.size() < std::size_t{2} << 20) body += ",{}";
  body += "]}";
  const auto outcome = test::run_in_child(
      [&] {
        const auto read = read_json_record("application/json", body, kFilename);
        const auto* values = std::get_if<std::vector<json>>(&read);
        // quick_exit ends the child at once, without returning to the test runner and without
        // running static destructors. Code 2 means a refusal or wrong values.
        std::quick_exit(values && json(*values) == json::array({"a.jpg"}) ? 0 : 2);
      },
      20);
  // Checked apart from the exit code, so that a read that is too slow can be told from one that
  // gives a wrong answer.
  EXPECT_NE(outcome.signal, SIGXCPU) << "the read outlasted its processor time";
  EXPECT_EQ(outcome.exit_code, 0);
}

}  // namespace
}  // namespace qk::http
