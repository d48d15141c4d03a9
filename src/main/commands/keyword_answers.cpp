/*
 * Builds and reads the small JSON answers in which `writefile` holds either "success" or a failure
 * text.
 */
#include "main/commands/keyword_answers.h"

namespace qk::commands {

nlohmann::json write_check_answer(const std::string& failure) {
  return {{"error", failure}, {"message", "写入权限不足"}, {"writefile", failure}};
}

bool save_succeeded(const nlohmann::json& reply) {
  if (!reply.is_object()) return false;
  const auto it = reply.find("writefile");
  // The type is tested first because `get_ref` throws on a value that is not a string.
  return it != reply.end() && it->is_string() && it->get_ref<const std::string&>() == "success";
}

nlohmann::json saved_answer(nlohmann::json result) {
  result["writefile"] = "success";
  result["isdone"] = 1;
  return result;
}

}  // namespace qk::commands
