#pragma once
// Calls a command through the dispatcher and waits for its answer, synchronous or not.
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "core/result.h"

namespace pebblenook::testing {

Result<nlohmann::ordered_json> call_command(App& app, const std::string& name,
                                            const nlohmann::json& args = nlohmann::json::object());
Result<nlohmann::ordered_json> call_raw_command(App& app, const std::string& name, std::string body,
                                                const std::map<std::string, std::string>& headers = {});

}  // namespace pebblenook::testing
