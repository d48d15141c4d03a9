#pragma once
#include <nlohmann/json.hpp>

#include <string>

namespace qk::services::account {

// The debug form of a JSON value shown in diagnostic lines and argument failures: Null,
// Bool(true), Number(5), String("a\"b"), Array [..], Object {"k": ..} (keys in byte order).
// With `omit_password`, members named "password" are left out at every depth.
std::string json_debug_form(const nlohmann::json& value, bool omit_password = false);

// The debug form of an optional text: None, or Some("...").
std::string optional_text_debug_form(const std::optional<std::string>& text);

}  // namespace qk::services::account
