#pragma once
// The JSON reader's descriptions of a value that does not fit, shared by the command arguments and
// the records they carry (Patch, BulkEdit, ...).
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pebblenook {

// How a found value is named: "integer `5`", "floating point `1.5`", "string \"a\"", "null", ...
std::string describe_json_value(const nlohmann::json& value);
// "invalid type: {found}, expected {expected}"
std::string invalid_type(const nlohmann::json& found, std::string_view expected);

}  // namespace pebblenook
