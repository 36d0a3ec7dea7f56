#pragma once
// The arguments of one command call, looked up by key and decoded strictly: the JSON value must
// already have the type asked for. Every failure is the command layer's "invalid args" text.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_errors.h"
#include "core/result.h"

namespace pebblenook {

class CommandArgs {
 public:
  // A call whose payload is a JSON object (any other JSON value reads as an object without members).
  CommandArgs(std::string command, nlohmann::json payload);
  // A call whose payload is raw bytes with the request's headers (names in lower case).
  CommandArgs(std::string command, std::map<std::string, std::string> headers, std::string body);

  const std::string& command() const { return command_; }

  Result<std::string> text(std::string_view key) const;
  Result<bool> flag(std::string_view key) const;
  Result<std::vector<std::string>> texts(std::string_view key) const;
  Result<int64_t> int64(std::string_view key) const;
  Result<uint64_t> uint64(std::string_view key) const;
  Result<int32_t> int32(std::string_view key) const;
  // The member itself, for records that their own reader decodes (report its failures with invalid()).
  Result<const nlohmann::json*> value(std::string_view key) const;

  // "invalid args `{key}` for command `{command}`: {detail}"
  Error invalid(std::string_view key, std::string_view detail) const;

  // Raw payloads only; null for a JSON payload.
  const std::string* raw_body() const { return raw_ ? &body_ : nullptr; }
  // A request header of a raw payload; nothing when absent or for a JSON payload.
  std::optional<std::string> header(std::string_view name) const;

 private:
  std::string command_;
  bool raw_ = false;
  nlohmann::json payload_;
  std::map<std::string, std::string> headers_;
  std::string body_;
};

}  // namespace pebblenook
