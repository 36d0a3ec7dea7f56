#pragma once
// JSON text read strictly for the library's own files: a key given twice in one object is an error
// (a plain parse would silently keep one of the two), and nothing but white space may follow the
// value.
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace pebblenook {

// Errors: "duplicate field `{key}`" or the reader's syntax error ("... at line L, column C: ...").
Result<nlohmann::json> parse_json_strict(std::string_view text);

}  // namespace pebblenook
