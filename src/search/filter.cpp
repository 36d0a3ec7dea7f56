/*
 * Turns JSON into a Filter and a Filter back into JSON. Reading accepts an object by name or an
 * array by position, and both go through read_field, which checks each value's type and stops at
 * the first error. deserialize_filter_arg does the same for a command's "filter" argument.
 */
#include "search/filter.h"

#include <array>
#include <limits>

#include <fmt/format.h>

#include "core/command_args.h"
#include "core/json_errors.h"

namespace pebblenook {
namespace {

using nlohmann::json;

// The index of a name is its case in read_field and its place in the array form, so all three must
// change together.
constexpr std::array<const char*, 11> FIELDS = {"query",  "kind",   "tag",   "color", "favorite", "sort",
                                                "broken", "status", "space", "when",  "tz"};

// Null is refused for each field, as it is neither text, flag nor number; a field to be left at
// its default has to be absent.
Result<bool> read_field(Filter& f, size_t field, const json& v) {
  auto text = [&](std::string& out) -> Result<bool> {
    if (!v.is_string()) return make_error(invalid_type(v, "a string"));
    out = v.get<std::string>();
    return true;
  };
  auto flag = [&](bool& out) -> Result<bool> {
    if (!v.is_boolean()) return make_error(invalid_type(v, "a boolean"));
    out = v.get<bool>();
    return true;
  };
  switch (field) {
    case 0: return text(f.query);
    case 1: return text(f.kind);
    case 2: return text(f.tag);
    case 3: return text(f.color);
    case 4: return flag(f.favorite);
    case 5: return text(f.sort);
    case 6: return flag(f.broken);
    case 7: return text(f.status);
    case 8: return text(f.space);
    case 9: return text(f.when);
    // Number 10, tz, is the only one left, since callers stay within FIELDS.
    default: {
      constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
      // Unsigned values are tested first because the JSON library also reports them as integers,
      // and one past the int64 range would wrap when read as signed below.
      if (v.is_number_unsigned()) {
        uint64_t u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(hi))
          return make_error(fmt::format("invalid value: integer `{}`, expected i32", u));
        f.tz = static_cast<int32_t>(u);
        return true;
      }
      if (v.is_number_integer()) {
        int64_t i = v.get<int64_t>();
        if (i < lo || i > hi) return make_error(fmt::format("invalid value: integer `{}`, expected i32", i));
        f.tz = static_cast<int32_t>(i);
        return true;
      }
      // Numbers with a fraction part end here too, so 60 is accepted and 60.0 is not.
      return make_error(invalid_type(v, "i32"));
    }
  }
}

}  // namespace

Result<Filter> deserialize_filter(const json& value) {
  Filter f;
  if (value.is_object()) {
    // Looks up the known names in order, so unknown keys are ignored and the error returned is the
    // earliest in FIELDS.
    for (size_t field = 0; field < FIELDS.size(); ++field) {
      auto it = value.find(FIELDS[field]);
      if (it == value.end()) continue;
      auto r = read_field(f, field, *it);
      if (!r) return Error{r.error()};
    }
    return f;
  }
  if (value.is_array()) {
    if (value.size() > FIELDS.size())
      return make_error(fmt::format("invalid length {}, expected fewer elements in array", value.size()));
    for (size_t field = 0; field < value.size(); ++field) {
      auto r = read_field(f, field, value[field]);
      if (!r) return Error{r.error()};
    }
    return f;
  }
  return make_error(invalid_type(value, "struct Filter"));
}

Result<Filter> deserialize_filter_arg(const CommandArgs& args) {
  auto v = args.value("filter");
  if (!v) return Error{v.error()};
  auto f = deserialize_filter(**v);
  // A failure to get the argument is returned as it is, while a bad value inside it is reported
  // through args.invalid under the argument's name.
  if (!f) return args.invalid("filter", f.error());
  return f;
}

// Keys keep the order they are added in, which is that of FIELDS. tz is not written, so a filter
// read back from this JSON has its default.
nlohmann::ordered_json filter_json(const Filter& f) {
  nlohmann::ordered_json j;
  j["query"] = f.query;
  j["kind"] = f.kind;
  j["tag"] = f.tag;
  j["color"] = f.color;
  j["favorite"] = f.favorite;
  j["sort"] = f.sort;
  j["broken"] = f.broken;
  j["status"] = f.status;
  j["space"] = f.space;
  j["when"] = f.when;
  return j;
}

}  // namespace pebblenook
