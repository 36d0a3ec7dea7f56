#pragma once
// The background job that fetches the missing site icons (web/site_icons.h names the files).
#include <cstddef>
#include <cstdint>
#include <string>

#include "web/http_client.h"

namespace pebblenook {

struct App;

inline constexpr int64_t kIconsReaskMs = 2'592'000'000;  // 30 days
inline constexpr size_t kSiteIconWorkers = 4;

// The sites of the library's items, each once in index order, that were not asked since ?1.
extern const char* const SITE_ICON_DOMAINS;

struct SiteIconsJobOptions {
  web::HttpClient* client = nullptr;  // nullptr: http_agent()
  std::string scheme = "https";       // of the sites' home pages; tests serve plain http from loopback
};

// The body of the site icons job (installed for JobId::SiteIcons): passes of four workers over
// the domains that have no icon file and were not asked in the last 30 days, each pass recorded
// in icons_asked; emits "site-icons" once at the end. Silent on every failure.
void site_icons_job(App& app, const SiteIconsJobOptions& options = {});

}  // namespace pebblenook
