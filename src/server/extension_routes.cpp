#include "server/extension_routes.h"

#include "lib/app.h"
#include "lib/appearance.h"
#include "library/item.h"
#include "server/extension_origins.h"
#include "web/url.h"

namespace pebblenook::server {
namespace {

nlohmann::json ok_reply() { return nlohmann::json{{"ok", true}}; }

Result<nlohmann::json> health(App&, const RouteRequest&) {
  Appearance look = appearance_state().get();
  return nlohmann::json{{"app", "pebblenook"},
                        {"mode", look.mode},
                        {"ok", true},
                        {"theme", look.theme},
                        {"version", std::string(kProgramVersion)}};
}

Result<nlohmann::json> lookup(App& app, const RouteRequest& request) {
  const std::string url = find_url_param(request.query).value_or("");
  auto lock = app.state.lock();
  auto id = find_bookmark_by_url_key(lock.library(), "bookmark", url);
  if (!id) return make_error(id.error());
  nlohmann::json reply = nlohmann::json::object();
  if (!*id) {
    reply["item"] = nullptr;
    return reply;
  }
  auto item = load_item(lock.library(), **id);
  if (!item) return make_error(item.error());
  reply["item"] = sorted_json(item_to_json(*item));
  return reply;
}

Result<nlohmann::json> show(App& app, const RouteRequest&) {
  app.shell.show_main_window();
  return ok_reply();
}

Result<nlohmann::json> hello(App&, const RouteRequest&) { return ok_reply(); }

}  // namespace

std::optional<std::string> find_url_param(std::string_view query) {
  for (auto& [name, value] : web::parse_form_urlencoded(query))
    if (name == "url") return value;
  return std::nullopt;
}

std::map<std::string, std::string> query_params(std::string_view query) {
  std::map<std::string, std::string> params;
  for (auto& [name, value] : web::parse_form_urlencoded(query)) params[name] = value;
  return params;
}

std::string param_or_empty(const std::map<std::string, std::string>& params, const std::string& name) {
  auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

RouteTable extension_routes() {
  RouteTable routes;
  routes[{"GET", "/health"}] = health;
  routes[{"GET", "/api/lookup"}] = lookup;
  routes[{"POST", "/api/show"}] = show;
  routes[{"POST", "/api/hello"}] = hello;
  return routes;
}

}  // namespace pebblenook::server
