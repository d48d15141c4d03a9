/*
 * Checks how the JSON arguments of a command are validated against that command's specification.
 * Each test looks up the specification with find_command and hands it to read_command_args
 * together with parsed JSON. What comes back is either a set of checked values or no value plus an
 * error text. A table covers the accepted and refused forms of each argument kind, a second test
 * covers nesting depth, and the last reads accepted values back through the typed getters.
 */
#include "main/command_args.h"
#include "main/command_table.h"

#include <gtest/gtest.h>

namespace qk {
namespace {

using nlohmann::json;

// One call and its exact error text. The label is used unchanged as the GoogleTest name, so it
// must be unique and hold just letters, digits and underscores.
struct ArgCase {
  const char* label;
  const char* command;
  // Kept as text and parsed in the test because the spelling matters: 1 parses as an integer,
  // while 1.0 and 1e2 parse as floating point and are refused.
  const char* args_json;
  const char* error;  // empty: accepted
};

class ArgumentReading : public ::testing::TestWithParam<ArgCase> {};

// The error text and the result are checked as a pair: an empty error must come with a value, and
// a non-empty one without. A change that sets an error but still returns arguments fails here.
TEST_P(ArgumentReading, AcceptsOrRejectsWithTheReason) {
  const auto& c = GetParam();
  const CommandSpec* spec = find_command(c.command);
  // Stops the test at an unknown command name, since the pointer is dereferenced just below.
  ASSERT_NE(spec, nullptr);
  std::string error;
  const auto args = read_command_args(spec->name, spec->args, json::parse(c.args_json), error);
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(args.has_value(), std::string(c.error).empty());
}

// Joins by literal concatenation, so both arguments must be string literals and the rest of the
// message can follow directly. ARGS_PREFIX("page", "x") gives: invalid args `page` for command
// `x`: and a space.
#define ARGS_PREFIX(key, cmd) "invalid args `" key "` for command `" cmd "`: "

// A wrong JSON type gives "invalid type", while an integer outside -2147483648 to 2147483647 gives
// "invalid value", tried one step past each end. 1e2 is reported as `100.0`, the parsed number and
// not the text sent. In first_bad_only, page is missing, isdone has the wrong type and pagesize is
// missing, yet just page is reported. Unknown members are ignored and key case counts. Null is
// fine for optional text and for an any-value argument, but not for text or integers; leaving the
// key out is fine just for the optional one.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ArgumentReading,
    ::testing::Values(
        // integer
        ArgCase{"int_ok", "load_from_sqlite", R"({"page":1,"isdone":2,"pagesize":10})", ""},
        ArgCase{"int_negative_ok", "load_from_sqlite", R"({"page":-1,"isdone":2,"pagesize":0})", ""},
        ArgCase{"int_limits_ok", "load_from_sqlite", R"({"page":-2147483648,"isdone":2,"pagesize":2147483647})", ""},
        ArgCase{"int_float", "load_from_sqlite", R"({"page":1.0,"isdone":2,"pagesize":10})",
                ARGS_PREFIX("page", "load_from_sqlite") "invalid type: floating point `1.0`, expected a 32-bit integer"},
        ArgCase{"int_exponent", "load_from_sqlite", R"({"page":1e2,"isdone":2,"pagesize":10})",
                ARGS_PREFIX("page", "load_from_sqlite") "invalid type: floating point `100.0`, expected a 32-bit integer"},
        ArgCase{"int_text", "load_from_sqlite", R"({"page":"1","isdone":2,"pagesize":10})",
                ARGS_PREFIX("page", "load_from_sqlite") "invalid type: string \"1\", expected a 32-bit integer"},
        ArgCase{"int_null", "load_from_sqlite", R"({"page":null,"isdone":2,"pagesize":10})",
                ARGS_PREFIX("page", "load_from_sqlite") "invalid type: null, expected a 32-bit integer"},
        ArgCase{"int_bool", "load_from_sqlite", R"({"page":true,"isdone":2,"pagesize":10})",
                ARGS_PREFIX("page", "load_from_sqlite") "invalid type: boolean `true`, expected a 32-bit integer"},
        ArgCase{"int_too_big", "load_from_sqlite", R"({"page":2147483648,"isdone":2,"pagesize":10})",
                ARGS_PREFIX("page", "load_from_sqlite") "invalid value: integer `2147483648`, expected a 32-bit integer"},
        ArgCase{"int_too_small", "load_from_sqlite", R"({"page":-2147483649,"isdone":2,"pagesize":10})",
                ARGS_PREFIX("page", "load_from_sqlite") "invalid value: integer `-2147483649`, expected a 32-bit integer"},
        ArgCase{"missing_key", "load_from_sqlite", R"({"page":1,"isdone":2})",
                ARGS_PREFIX("pagesize", "load_from_sqlite") "command load_from_sqlite missing required key pagesize"},
        ArgCase{"first_bad_only", "load_from_sqlite", R"({"isdone":"x"})",
                ARGS_PREFIX("page", "load_from_sqlite") "command load_from_sqlite missing required key page"},
        ArgCase{"extra_members", "load_from_sqlite", R"({"page":1,"isdone":2,"pagesize":10,"extra":[1]})", ""},
        // text
        ArgCase{"text_ok", "reload_folder", R"({"folderPath":"/tmp/a"})", ""},
        ArgCase{"text_number", "reload_folder", R"({"folderPath":1})",
                ARGS_PREFIX("folderPath", "reload_folder") "invalid type: integer `1`, expected a string"},
        ArgCase{"text_null", "reload_folder", R"({"folderPath":null})",
                ARGS_PREFIX("folderPath", "reload_folder") "invalid type: null, expected a string"},
        ArgCase{"key_case_matters", "get_single_file_by_path", R"({"filePath":"/a.jpg"})",
                ARGS_PREFIX("filepath", "get_single_file_by_path") "command get_single_file_by_path missing required key filepath"},
        ArgCase{"unused_key_still_required", "remove_metadata", R"({"filePath":"/a.jpg"})",
                ARGS_PREFIX("json", "remove_metadata") "command remove_metadata missing required key json"},
        // optional text
        ArgCase{"optional_missing", "export_to_xlsx", R"({"jsonDataArray":[]})", ""},
        ArgCase{"optional_null", "export_to_xlsx", R"({"jsonDataArray":[],"xlsxType":null})", ""},
        ArgCase{"optional_text", "export_to_xlsx", R"({"jsonDataArray":[],"xlsxType":"hellorf"})", ""},
        ArgCase{"optional_wrong", "export_to_xlsx", R"({"jsonDataArray":[],"xlsxType":1})",
                ARGS_PREFIX("xlsxType", "export_to_xlsx") "invalid type: integer `1`, expected a string or null"},
        // lists
        ArgCase{"texts_ok", "get_iptc", R"({"filePaths":["/a.jpg","/b.png"]})", ""},
        ArgCase{"texts_empty_ok", "get_iptc", R"({"filePaths":[]})", ""},
        ArgCase{"texts_with_number", "get_iptc", R"({"filePaths":["/a.jpg",2]})",
                ARGS_PREFIX("filePaths", "get_iptc") "invalid type: integer `2`, expected a string"},
        ArgCase{"texts_not_array", "get_iptc", R"({"filePaths":"/a.jpg"})",
                ARGS_PREFIX("filePaths", "get_iptc") "invalid type: string \"/a.jpg\", expected a sequence of strings"},
        ArgCase{"values_mixed_ok", "save_csv", R"({"dataToSave":[1,"a",null,{}],"stockname":"x"})", ""},
        ArgCase{"values_not_array", "save_csv", R"({"dataToSave":{},"stockname":"x"})",
                ARGS_PREFIX("dataToSave", "save_csv") "invalid type: map, expected a sequence"},
        // any value
        ArgCase{"value_null_ok", "login", R"({"credentials":null})", ""},
        ArgCase{"value_missing", "login", R"({})",
                ARGS_PREFIX("credentials", "login") "command login missing required key credentials"},
        // no arguments at all
        ArgCase{"no_args_object", "get_app_version", R"(null)", ""}),
    [](const auto& info) { return std::string(info.param.label); });

// An argument object whose `key` holds `levels` arrays, one inside the other.
json nested_argument(const char* key, int levels, const char* extra) {
  // With key "k", levels 2 and no extra, the text is {"k":[[]]}. A non-empty extra must end with a
  // comma, because the key follows it directly. The nlohmann parser tracks open arrays in its own
  // container and not by recursion, so 200000 levels can be parsed here.
  return json::parse(std::string("{") + extra + "\"" + key + "\":" + std::string(levels, '[') +
                     std::string(levels, ']') + "}");
}

// Copying a JSON value recurses once per level, so a very deep argument could exhaust the stack.
// The depth therefore has to be refused before the value is copied into the result.
TEST(CommandArgs, DeeplyNestedValuesAreRefusedNotCopied) {
  struct Case {
    const char* command;
    const char* key;
    const char* extra;  // the other arguments
    // Counts the arrays inside the argument's value. The object that holds the arguments is not
    // included, as the case with exactly kMaxArgumentNesting levels is accepted.
    int levels;
    bool accepted;
  };
  // The first two rows pin the limit: 256 levels pass and 257 do not. The 200000 rows are deep
  // enough to show trouble if anything walks the value recursively before the check. The commands
  // differ so that both sequence arguments and the any-value argument of login go through it.
  const Case cases[] = {
      {"save_csv", "dataToSave", R"("stockname":"x",)", kMaxArgumentNesting, true},
      {"save_csv", "dataToSave", R"("stockname":"x",)", kMaxArgumentNesting + 1, false},
      {"save_csv", "dataToSave", R"("stockname":"x",)", 200000, false},
      {"login", "credentials", "", kMaxArgumentNesting + 1, false},
      {"export_to_xlsx", "jsonDataArray", "", 200000, false},
  };
  for (const auto& c : cases) {
    const CommandSpec* spec = find_command(c.command);
    ASSERT_NE(spec, nullptr);
    std::string error;
    const auto args = read_command_args(spec->name, spec->args, nested_argument(c.key, c.levels, c.extra), error);
    // The command and depth are added to the message because several rows share a command.
    EXPECT_EQ(args.has_value(), c.accepted) << c.command << " " << c.levels;
    // The expected text spells out 256, so changing kMaxArgumentNesting means changing this string
    // too. The message names the argument but not how deep it actually was.
    if (!c.accepted) {
      EXPECT_EQ(error, "invalid args `" + std::string(c.key) + "` for command `" + c.command +
                           "`: nested deeper than 256 levels of arrays and objects");
    }
  }
}

// Covers the success side: after validation, values are fetched by key through the getter that
// matches their kind.
TEST(CommandArgs, GivesTheCheckedValues) {
  const CommandSpec* spec = find_command("batch_process_keywords");
  std::string error;
  const auto args = read_command_args(spec->name, spec->args,
                                      json::parse(R"({"filePaths":["a","b"],"method":4,"enorcn":0,"preinput":"p"})"), error);
  // Stops here on a refusal and shows the reason, because the lines below dereference args.
  ASSERT_TRUE(args) << error;
  // The list keeps the order in which the texts were sent.
  EXPECT_EQ(args->texts("filePaths"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(args->integer("method"), 4);
  EXPECT_EQ(args->text("preinput"), "p");

  // An optional argument that was left out is not an error and reads back as an empty optional, so
  // a command can tell it from an empty string.
  const CommandSpec* xlsx = find_command("export_to_xlsx");
  const auto without = read_command_args(xlsx->name, xlsx->args, json::parse(R"({"jsonDataArray":[]})"), error);
  ASSERT_TRUE(without);
  EXPECT_FALSE(without->optional_text("xlsxType").has_value());
}

}  // namespace
}  // namespace qk
