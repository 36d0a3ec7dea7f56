/*
 * Words a parsed JSON value for an error message: the value's stored type picks the phrase, and
 * invalid_type puts that phrase beside what was expected.
 */
#include "core/json_errors.h"

#include <cstdint>

#include <fmt/format.h>

namespace pebblenook {

using nlohmann::json;

std::string describe_json_value(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case json::value_t::number_integer: return fmt::format("integer `{}`", v.get<int64_t>());
    // The library's parser stores 5 as unsigned and -5 as signed; both read as "integer".
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<uint64_t>());
    case json::value_t::number_float: return fmt::format("floating point `{}`", v.get<double>());
    // Dumping adds the quotes and escapes; with the replace handler, invalid UTF-8 becomes U+FFFD
    // instead of throwing.
    case json::value_t::string: return "string " + v.dump(-1, ' ', false, json::error_handler_t::replace);
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type(const json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json_value(found), expected);
}

}  // namespace pebblenook
