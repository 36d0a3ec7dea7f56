#pragma once
// The filter of a list or count, and of a saved search.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace pebblenook {

class CommandArgs;

struct Filter {
  std::string query;
  std::string kind;
  std::string tag;
  std::string color;
  bool favorite = false;
  std::string sort;
  bool broken = false;
  std::string status;
  std::string space;
  std::string when;
  int32_t tz = 0;

  bool operator==(const Filter&) const = default;
};

// Reads a filter given as an object (absent keys take defaults, unknown keys are skipped) or as an
// array of its eleven values in field order, each optional from the end. The error is the
// reader's detail ("invalid type: integer `5`, expected a string", ...).
Result<Filter> deserialize_filter(const nlohmann::json& value);

// The "filter" argument of a command; failures are the command layer's "invalid args" text.
Result<Filter> deserialize_filter_arg(const CommandArgs& args);

// The ten stored keys in order, without tz.
nlohmann::ordered_json filter_json(const Filter& filter);

}  // namespace pebblenook
