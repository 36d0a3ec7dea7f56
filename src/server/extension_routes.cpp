/*
 * Answers the extension's requests: reports on the program, looks up and saves bookmarks, lists
 * and suggests tags, and brings up the main window. extension_routes ties each function to a
 * method and path, and handle_extension_request turns what it returns into a 200 or a 400.
 * Requests run on threads of their own, so lookup and suggest hold the app.state lock while they
 * use the library.
 */
#include "server/extension_routes.h"

#include "app/app.h"
#include "app/appearance.h"
#include "app/capture/save_link.h"
#include "app/tag_table_read.h"
#include "library/item.h"
#include "library/save_item.h"
#include "search/tag_suggestions.h"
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
  // Held across both the search and the load, so no other holder of the lock can change the
  // library between finding the id and reading its item.
  auto lock = app.state.lock();
  auto id = find_bookmark_by_url_key(lock.library(), "bookmark", url);
  if (!id) return make_error(id.error());
  nlohmann::json reply = nlohmann::json::object();
  // No match is an answer, not an error: the reply is {"item":null} with status 200.
  if (!*id) {
    reply["item"] = nullptr;
    return reply;
  }
  auto item = load_item(lock.library(), **id);
  if (!item) return make_error(item.error());
  reply["item"] = sorted_json(item_to_json(*item));
  return reply;
}

Result<nlohmann::json> tags(App& app, const RouteRequest&) {
  auto list = read_tags_in_use(app);
  if (!list) return make_error(list.error());
  return nlohmann::json(*list);
}

Result<nlohmann::json> suggest(App& app, const RouteRequest& request) {
  const auto params = query_params(request.query);
  const std::string title = param_or_empty(params, "title");
  const std::string description = param_or_empty(params, "description");
  const std::string url = param_or_empty(params, "url");
  SuggestionInput input;
  input.title = title;
  input.description = description;
  input.url = url;
  auto tags = read_tags_in_use(app);
  if (!tags) return make_error(tags.error());
  // Declared outside the block so the result outlives the lock, which is released before the reply
  // is built.
  Result<std::vector<TagSuggestion>> list = std::vector<TagSuggestion>{};
  {
    auto lock = app.state.lock();
    list = compute_tag_suggestions(lock.library(), input, *tags);
  }
  if (!list) return make_error(list.error());
  nlohmann::json reply = nlohmann::json::array();
  for (const auto& s : *list) reply.push_back({{"strong", s.strong}, {"tag", s.tag}});
  return reply;
}

Result<nlohmann::json> save(App& app, const RouteRequest& request, const CaptureServices& services) {
  auto item = read_save_request(*request.request);
  if (!item) return make_error(item.error());
  // save_link takes AppState itself, as it needs it, and announces the new item.
  auto outcome = save_link(app, std::move(*item), services);
  if (!outcome) return make_error(outcome.error());
  return nlohmann::json{{"duplicate", outcome->duplicate}, {"id", outcome->id}, {"ok", true}};
}

Result<nlohmann::json> show(App& app, const RouteRequest&) {
  app.shell.show_main_window();
  return ok_reply();
}

// Does nothing itself: handle_extension_request has already recorded the first contact before this
// runs.
Result<nlohmann::json> hello(App&, const RouteRequest&) { return ok_reply(); }

}  // namespace

// Stops at the first match, unlike query_params: "url=a&url=b" gives "a" here and "b" there.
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

Result<NewItem> read_save_request(const ExtensionRequest& request) {
  auto body = read_save_body(request);
  // Passed on unchanged, because read_save_body has already put "bad JSON: " where it belongs;
  // only the error below still needs it.
  if (!body) return make_error(body.error());
  auto item = new_item_from_json(*body);
  if (!item) return make_error("bad JSON: " + item.error());
  return item;
}

RouteTable extension_routes(const CaptureServices& services) {
  RouteTable routes;
  routes[{"GET", "/health"}] = health;
  routes[{"GET", "/api/tags"}] = tags;
  routes[{"GET", "/api/suggest"}] = suggest;
  // Captured by value, since the table outlives this call and the default argument is a temporary
  // that does not. The lambda also adapts save, whose third parameter does not fit Route.
  routes[{"POST", "/api/save"}] = [services](App& app, const RouteRequest& request) {
    return save(app, request, services);
  };
  routes[{"GET", "/api/lookup"}] = lookup;
  routes[{"POST", "/api/show"}] = show;
  routes[{"POST", "/api/hello"}] = hello;
  return routes;
}

}  // namespace pebblenook::server
