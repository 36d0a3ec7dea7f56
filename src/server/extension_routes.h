#pragma once
// The routes of the browser extension's API, each a function from its request to a JSON value or
// an error text. extension_routes() holds every route whose work the program has.
#include <optional>
#include <string>
#include <string_view>
#include <map>

#include "app/capture/save_link.h"
#include "library/save_item.h"
#include "server/extension_request.h"

namespace pebblenook::server {

// The value of the first pair whose decoded name is exactly "url".
std::optional<std::string> find_url_param(std::string_view query);
// Every pair of the query; of a name given twice the last value wins.
std::map<std::string, std::string> query_params(std::string_view query);
std::string param_or_empty(const std::map<std::string, std::string>& params, const std::string& name);

// The body of POST /api/save as the save request; a body that is no save request gives
// "bad JSON: " and the reader's text.
Result<NewItem> read_save_request(const ExtensionRequest& request);

// `services`: where saves fetch from (tests pass loopback stand-ins).
RouteTable extension_routes(const CaptureServices& services = {});

}  // namespace pebblenook::server
