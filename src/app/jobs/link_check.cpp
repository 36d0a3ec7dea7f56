/*
 * Link checking runs in three phases, so that the app's state lock is not held during network
 * requests. The links are first read into a shared list under the lock; worker threads then take
 * entries from that list and append a code for each. Once the workers have joined, the codes are
 * judged together, because a failed connection counts against a link only if some other link fared
 * differently. The statuses are then written under the lock in one transaction, and the change is
 * announced after the lock is released.
 */
#include "app/jobs/link_check.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/jobs/items_changed.h"
#include "library/index_sync.h"

namespace pebblenook {
namespace {

// Gone and unreachable are both stored as "broken"; they stay apart here because only unreachable
// counts towards the offline decision.
enum LinkCode { kAnswered = 0, kGone = 1, kUnreachable = 2, kUnknown = 3 };

struct Target {
  std::string url;
  std::string url_key;
};

struct SharedCheck {
  std::vector<Target> targets;
  std::atomic<size_t> next{0};
  std::atomic<uint64_t> done{0};
  std::mutex mu;
  std::vector<std::pair<std::string, int>> results;  // (url_key, code) in the order they finished
};

const char* status_text(int code) {
  switch (code) {
    case kAnswered: return "ok";
    case kGone:
    case kUnreachable: return "broken";
    default: return "unknown";
  }
}

void link_check_worker(App& app, web::HttpClient& client, SharedCheck& shared) {
  const uint64_t total = shared.targets.size();
  for (;;) {
    // The atomic increment hands each index to one worker, so the targets, which no longer change,
    // need no mutex.
    size_t i = shared.next.fetch_add(1);
    if (i >= total) return;
    const Target& target = shared.targets[i];
    web::HttpRequest request;
    request.url = target.url;
    request.read_body = false;  // whether the page answers is all that is asked
    web::HttpFailure failure;
    auto answer = client.send(request, &failure);
    int code = classify_link_check(answer, failure);
    {
      std::lock_guard lock(shared.mu);
      shared.results.emplace_back(target.url_key, code);
    }
    // Counted after the result is stored. With 25 links, events go out at 10, 20 and 25; their
    // broken count stays 0, since it is worked out only at the end.
    uint64_t done = shared.done.fetch_add(1) + 1;
    if (done % 10 == 0 || done == total)
      app.shell.emit("link-check", serialize_link_check_progress({done, total, 0, false}));
  }
}

}  // namespace

nlohmann::ordered_json serialize_link_check_progress(const LinkCheckProgress& progress) {
  return nlohmann::ordered_json{
      {"done", progress.done}, {"total", progress.total}, {"broken", progress.broken}, {"offline", progress.offline}};
}

int classify_link_check(const Result<web::HttpResponse>& answer, const web::HttpFailure& failure) {
  if (answer) return kAnswered;
  switch (failure.kind) {
    case web::HttpErrorKind::status: return failure.status == 404 || failure.status == 410 ? kGone : kUnknown;
    case web::HttpErrorKind::host_not_found:
    case web::HttpErrorKind::connect: return kUnreachable;
    default: return kUnknown;
  }
}

Result<LinkCheckProgress> check_links(App& app, web::HttpClient* client) {
  web::HttpClient& http = client ? *client : web::http_agent();
  SharedCheck shared;
  {
    auto lock = app.state.lock();
    // Bookmarks sharing a key cost one request, sent to the smallest of their URLs.
    auto stmt = lock->db.prepare(
        "SELECT min(url), url_key FROM items WHERE kind = 'bookmark' AND url_key != '' GROUP BY url_key");
    if (!stmt) return make_error(stmt.error());
    for (;;) {
      auto row = stmt->step();
      if (!row) return make_error(row.error());
      if (!*row) break;
      shared.targets.push_back({stmt->column_text(0), stmt->column_text(1)});
    }
  }
  const uint64_t total = shared.targets.size();
  shared.results.reserve(total);
  {
    // Leaving this block joins the threads, so the results can be read below without the mutex.
    std::vector<std::jthread> workers;
    for (size_t i = 0; i < kLinkCheckWorkers; ++i) workers.emplace_back([&] { link_check_worker(app, http, shared); });
  }

  // Not one link could be reached: the computer is offline, and the old statuses stand.
  bool offline = total > 0;
  // One other code is enough to clear the flag: codes 2, 2, 3 mean online with two broken links,
  // while 2, 2, 2 mean offline.
  for (const auto& [key, code] : shared.results) offline = offline && code == kUnreachable;
  if (offline) return LinkCheckProgress{total, total, 0, true};

  uint64_t broken = 0;
  for (const auto& [key, code] : shared.results) broken += code == kGone || code == kUnreachable;
  {
    auto lock = app.state.lock();
    auto tx = Transaction::begin(lock->db);
    if (!tx) return make_error(tx.error());
    auto stmt =
        lock->db.prepare("INSERT OR REPLACE INTO link_status (url_key, status, checked_at) VALUES (?1, ?2, ?3)");
    if (!stmt) return make_error(stmt.error());
    for (const auto& [key, code] : shared.results) {
      stmt->reset();
      stmt->bind(1, key).bind(2, status_text(code)).bind(3, app.clock.now_ms());
      if (auto ran = stmt->run(); !ran) return make_error(ran.error());  // rolled back as tx goes
    }
    if (auto committed = tx->commit(); !committed) return make_error(committed.error());
  }
  announce_items_changed(app, {std::nullopt, false, 0, true});
  return LinkCheckProgress{total, total, broken, false};
}

}  // namespace pebblenook
