#pragma once
// One icon per site of the library, kept as "site-" + domain + "." + type in the assets folder:
// the background job that fetches the missing ones and the site_icons command that lists them.
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "web/http_client.h"

namespace pebblenook {

struct App;
class CommandTable;

namespace web {

inline constexpr int64_t kIconsReaskMs = 2'592'000'000;  // 30 days
inline constexpr size_t kSiteIconWorkers = 4;

// Domain -> icon file name for the icon files in `folder` (regular files of at most 1 MiB named
// "site-" + domain + "." + extension). Never fails: an unreadable folder lists nothing.
std::map<std::string, std::string> list_site_icons(const std::string& folder);

struct SiteIconsJobOptions {
  HttpClient* client = nullptr;  // nullptr: http_agent()
  std::string scheme = "https";  // of the sites' home pages; tests serve plain http from loopback
};

// The body of the site icons job (installed for JobId::SiteIcons): passes of four workers over
// the domains that have no icon file and were not asked in the last 30 days, each pass recorded
// in icons_asked; emits "site-icons" once at the end. Silent on every failure.
void site_icons_job(App& app, const SiteIconsJobOptions& options = {});

// The site_icons command: {domain: {"path", "color"}} for every icon file; never fails.
nlohmann::ordered_json site_icons_answer(App& app);

}  // namespace web

// Registers site_icons (asynchronous, no arguments).
void register_site_icons_commands(CommandTable& table);

}  // namespace pebblenook
