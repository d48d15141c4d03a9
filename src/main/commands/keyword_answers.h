#pragma once
#include <nlohmann/json.hpp>

#include <string>

namespace qk::commands {

// The successful answer of a keyword path whose account is overdue.
inline constexpr const char* kOverdueText = "账户已欠费，请联系管理员";

// The answer when the image cannot be written: the check's text in `error` and `writefile`.
nlohmann::json write_check_answer(const std::string& failure);

// True when the save's reply reports that the image and its row hold the result.
bool save_succeeded(const nlohmann::json& reply);

// The result as answered after a successful save: `writefile` "success" and `isdone` 1 added.
nlohmann::json saved_answer(nlohmann::json result);

}  // namespace qk::commands
