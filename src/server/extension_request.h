#pragma once
// One request of the browser extension's loopback API, from the Host and Origin checks to the
// JSON reply. Nothing here touches a socket: the server (extension_server.h) reads a request into
// an ExtensionRequest and writes back the ExtensionReply.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace pebblenook {
struct App;
}

namespace pebblenook::server {

inline constexpr uint16_t kExtensionApiPort = 41920;
inline constexpr size_t kMaxBodyBytes = 16 * 1024 * 1024;

struct ExtensionRequest {
  std::string method;                                        // as received: "GET", "POST", "OPTIONS", ...
  std::string target;                                        // as received: "/api/lookup?url=..."
  std::vector<std::pair<std::string, std::string>> headers;  // in arrival order, names as sent
  std::string body;                                          // at most kMaxBodyBytes
  bool body_cut = false;  // the body went on past kMaxBodyBytes; `body` holds what was read
};

struct ExtensionReply {
  int status = 200;
  std::string body;  // JSON text
};

// What a route sees of its request.
struct RouteRequest {
  std::string query;  // the URL's query without "?", "" when absent
  const ExtensionRequest* request = nullptr;
};

// A route answers a JSON value (200) or an error text (400). Objects are written with their keys
// in ascending byte order, which nlohmann::json (a sorted map) does by itself.
using Route = std::function<Result<nlohmann::json>(App& app, const RouteRequest& request)>;
// Routes by method and path, e.g. {"GET", "/health"}.
using RouteTable = std::map<std::pair<std::string, std::string>, Route>;

// Per run: whether the extension has made contact (its first request with a valid Origin).
struct ExtensionApiState {
  uint16_t port = kExtensionApiPort;  // the Host rule accepts 127.0.0.1 and localhost on this port
  RouteTable routes;
  std::atomic<bool> seen_this_run{false};
};

// Origin and Host rules, first contact, URL, route. Never fails: every outcome is a reply.
// /api/ routes are served only to requests that carry one of the extension's origins, so that no
// other program or user of this machine can read the library or make the program fetch links.
ExtensionReply handle_extension_request(App& app, ExtensionApiState& api, const ExtensionRequest& request);

// The body of POST /api/save as the save request's JSON value: the read error's own text for a
// body that is not UTF-8, "bad JSON: ..." for a body that is cut or not one JSON value.
Result<nlohmann::json> read_save_body(const ExtensionRequest& request);

// Compact JSON text with non-ASCII written as UTF-8 (bytes that are not UTF-8 become U+FFFD).
std::string json_text(const nlohmann::json& value);
// A JSON value of any key order as one whose objects sort their keys.
nlohmann::json sorted_json(const nlohmann::ordered_json& value);

}  // namespace pebblenook::server
