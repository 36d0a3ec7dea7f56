/*
 * Looks up a command's arguments by key and checks their JSON types without converting between
 * them. The typed getters go through value(), which refuses raw payloads and missing keys, and
 * then test the type themselves. Failures are worded by invalid(), so they name both the key and
 * the command.
 */
#include "core/command_args.h"

#include <limits>

#include <fmt/format.h>

#include "core/json_errors.h"

namespace pebblenook {

using nlohmann::json;

// Parentheses matter for payload_: with braces, nlohmann::json can wrap the value in a one-element
// array.
CommandArgs::CommandArgs(std::string command, json payload)
    : command_(std::move(command)), payload_(std::move(payload)) {}

CommandArgs::CommandArgs(std::string command, std::map<std::string, std::string> headers, std::string body)
    : command_(std::move(command)), raw_(true), headers_(std::move(headers)), body_(std::move(body)) {}

Error CommandArgs::invalid(std::string_view key, std::string_view detail) const {
  return make_error(fmt::format("invalid args `{}` for command `{}`: {}", key, command_, detail));
}

// The lookup is exact: "x-name" finds a header stored in lower case, "X-Name" does not.
std::optional<std::string> CommandArgs::header(std::string_view name) const {
  if (!raw_) return std::nullopt;
  auto it = headers_.find(std::string(name));
  if (it == headers_.end()) return std::nullopt;
  return it->second;
}

// The pointer leads into payload_, so it must not outlive this object. A member that is null
// counts as present and is left to the caller's type check.
Result<const json*> CommandArgs::value(std::string_view key) const {
  if (raw_)
    return invalid(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                    command_, key));
  if (payload_.is_object()) {
    auto it = payload_.find(std::string(key));
    if (it != payload_.end()) return &*it;
  }
  return invalid(key, fmt::format("command {} missing required key {}", command_, key));
}

namespace {

// Reads an integer member into [lo, hi]; fractions, exponents and every other type are refused.
template <typename T>
Result<T> read_integer(const CommandArgs& args, std::string_view key, const char* name) {
  auto v = args.value(key);
  // value() has already put the key and command into this text, so it is passed on without a
  // second invalid().
  if (!v) return Error{v.error()};
  const json& j = **v;
  // Tested first because is_number_integer() is true for unsigned numbers too. As an int32_t,
  // 3000000000 exceeds 2147483647 and is refused here.
  if (j.is_number_unsigned()) {
    uint64_t u = j.get<uint64_t>();
    if (u <= static_cast<uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(u);
    return args.invalid(key, fmt::format("invalid value: integer `{}`, expected {}", u, name));
  }
  if (j.is_number_integer()) {
    int64_t i = j.get<int64_t>();
    if constexpr (std::is_signed_v<T>) {
      if (i >= std::numeric_limits<T>::min() && i <= std::numeric_limits<T>::max()) return static_cast<T>(i);
    } else {
      // Checking the sign is enough because uint64_t, the one unsigned type read here, holds every
      // non-negative int64_t; a narrower type would need an upper limit too.
      if (i >= 0) return static_cast<T>(i);
    }
    return args.invalid(key, fmt::format("invalid value: integer `{}`, expected {}", i, name));
  }
  // Even 1.0 ends here, since JSON numbers with a fraction or exponent are stored as floating
  // point.
  return args.invalid(key, invalid_type(j, name));
}

}  // namespace

Result<std::string> CommandArgs::text(std::string_view key) const {
  auto v = value(key);
  if (!v) return Error{v.error()};
  if (!(*v)->is_string()) return invalid(key, invalid_type(**v, "a string"));
  return (*v)->get<std::string>();
}

Result<bool> CommandArgs::flag(std::string_view key) const {
  auto v = value(key);
  if (!v) return Error{v.error()};
  if (!(*v)->is_boolean()) return invalid(key, invalid_type(**v, "a boolean"));
  return (*v)->get<bool>();
}

Result<std::vector<std::string>> CommandArgs::texts(std::string_view key) const {
  auto v = value(key);
  if (!v) return Error{v.error()};
  const json& j = **v;
  if (!j.is_array()) return invalid(key, invalid_type(j, "a sequence"));
  std::vector<std::string> out;
  out.reserve(j.size());
  for (const auto& member : j) {
    // The first member of another type fails the whole call, so no partial list is returned; an
    // empty array gives an empty list.
    if (!member.is_string()) return invalid(key, invalid_type(member, "a string"));
    out.push_back(member.get<std::string>());
  }
  return out;
}

Result<int64_t> CommandArgs::int64(std::string_view key) const { return read_integer<int64_t>(*this, key, "i64"); }
Result<uint64_t> CommandArgs::uint64(std::string_view key) const { return read_integer<uint64_t>(*this, key, "u64"); }
Result<int32_t> CommandArgs::int32(std::string_view key) const { return read_integer<int32_t>(*this, key, "i32"); }

}  // namespace pebblenook
