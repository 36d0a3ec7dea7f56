/*
 * Takes a request that has already been read and produces its status and JSON text. Header checks
 * come first, then the first-contact record, then the parsed path is matched against the route
 * table; a refusal returns at once, so a route runs only after the checks have passed. The server
 * calls this on a separate thread per request, so the API state is shared: its routes are only
 * read here and its flag is atomic.
 */
#include "server/extension_request.h"

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "app/app.h"
#include "core/strict_json.h"
#include "server/extension_origins.h"
#include "text/unicode.h"
#include "web/url.h"

namespace pebblenook::server {
namespace {

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The first header of this name (ASCII case ignored); only the first counts.
const std::string* first_header(const ExtensionRequest& request, std::string_view name) {
  for (const auto& [n, v] : request.headers)
    if (iequals_ascii(n, name)) return &v;
  return nullptr;
}

ExtensionReply fixed(int status, const char* body) { return {status, body}; }

// Built through a JSON object so that quotes and backslashes in the text are escaped; fixed()
// takes bodies that are already JSON.
ExtensionReply error_reply(const std::string& text) {
  nlohmann::json body = nlohmann::json::object();
  body["error"] = text;
  return {400, json_text(body)};
}

// The marker tells the settings screen that the extension was ever seen; its failures never
// keep the request from being served.
void note_first_contact(App& app) {
  if (!app.config_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(app.config_dir, ec);
    std::ofstream marker(std::filesystem::path(app.config_dir) / "extension_seen", std::ios::binary | std::ios::trunc);
    if (marker) marker << "1";
  }
  app.shell.emit("extension-connected", nullptr);
}

}  // namespace

std::string json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Recurses through objects and arrays; array order stays, while {"b":1,"a":2} becomes
// {"a":2,"b":1}.
nlohmann::json sorted_json(const nlohmann::ordered_json& value) {
  if (value.is_object()) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [key, v] : value.items()) out[key] = sorted_json(v);
    return out;
  }
  if (value.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& v : value) out.push_back(sorted_json(v));
    return out;
  }
  // Scalars carry over as they are (a float keeps its value, and with it its spelling).
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::null: return nullptr;
    case nlohmann::ordered_json::value_t::boolean: return value.get<bool>();
    case nlohmann::ordered_json::value_t::string: return value.get_ref<const std::string&>();
    case nlohmann::ordered_json::value_t::number_integer: return value.get<int64_t>();
    case nlohmann::ordered_json::value_t::number_unsigned: return value.get<uint64_t>();
    case nlohmann::ordered_json::value_t::number_float: return value.get<double>();
    default: return nullptr;
  }
}

ExtensionReply handle_extension_request(App& app, ExtensionApiState& api, const ExtensionRequest& request) {
  const std::string* origin = first_header(request, "Origin");
  const bool extension_origin = origin && is_extension_origin(*origin);
  // No Origin at all passes here, which lets /health answer other local programs; the /api/ test
  // further down still refuses it.
  const bool origin_ok = !origin || extension_origin;

  const std::string* host = first_header(request, "Host");
  const std::string port = std::to_string(api.port);
  // A missing Host passes, but one that is sent must match exactly, port included: with port
  // 41920, "localhost:41920" passes and plain "localhost" gets 403.
  const bool host_ok = !host || *host == "127.0.0.1:" + port || *host == "localhost:" + port;
  if (!origin_ok || !host_ok) return fixed(403, R"({"error":"forbidden"})");

  // exchange returns the old value, so of several threads arriving together only one sees false
  // and records the contact. This comes before routing, so a request that ends in 404 counts too.
  if (extension_origin && !api.seen_this_run.exchange(true)) note_first_contact(app);

  auto url = web::parse_url("http://localhost" + request.target);
  if (!url) return fixed(400, R"({"error":"bad url"})");
  // The path has no query, so "/api/lookup?url=x" yields "/api/lookup". The /api/ test and the
  // route lookup use this same string and cannot disagree.
  const std::string path = url->pathname();

  // Everything under /api/ reads or changes the library: only the extension may ask.
  if (path.rfind("/api/", 0) == 0 && !extension_origin) return fixed(403, R"({"error":"forbidden"})");

  auto route = api.routes.find({request.method, path});
  if (route == api.routes.end()) return fixed(404, R"({"error":"not found"})");

  RouteRequest route_request;
  route_request.query = url->query.value_or("");
  route_request.request = &request;
  auto answer = route->second(app, route_request);
  if (!answer) return error_reply(answer.error());
  return {200, json_text(*answer)};
}

Result<nlohmann::json> read_save_body(const ExtensionRequest& request) {
  // Tested before the content, since a cut body would otherwise be reported as some other error or
  // parsed incomplete.
  if (request.body_cut) return make_error(fmt::format("bad JSON: the body is longer than {} bytes", kMaxBodyBytes));
  if (!text::is_valid_utf8(request.body)) return make_error("stream did not contain valid UTF-8");
  auto value = parse_json_strict(request.body);
  if (!value) return make_error("bad JSON: " + value.error());
  return std::move(*value);
}

}  // namespace pebblenook::server
