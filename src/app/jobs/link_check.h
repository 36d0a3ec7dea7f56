#pragma once
// The link check: asks every distinct bookmark link once, with eight workers, and records per URL
// key whether the page is there ("ok"), gone ("broken") or could not be told ("unknown"). When no
// link at all could be reached the computer is taken to be offline and nothing is recorded.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "web/http_client.h"

namespace pebblenook {

struct App;

inline constexpr size_t kLinkCheckWorkers = 8;

struct LinkCheckProgress {
  uint64_t done = 0;
  uint64_t total = 0;
  uint64_t broken = 0;
  bool offline = false;
};

// {"done","total","broken","offline"} in that order.
nlohmann::ordered_json serialize_link_check_progress(const LinkCheckProgress& progress);

// What one request tells about a link: 0 answered, 1 gone (404, 410), 2 unreachable (no such
// host, no connection), 3 anything else (other statuses, time-outs, TLS, too many redirects).
int classify_link_check(const Result<web::HttpResponse>& answer, const web::HttpFailure& failure);

// The command's work. `client`: nullptr for the shared client.
Result<LinkCheckProgress> check_links(App& app, web::HttpClient* client = nullptr);

}  // namespace pebblenook
