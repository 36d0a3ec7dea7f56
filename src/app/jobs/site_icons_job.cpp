#include "app/jobs/site_icons_job.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/command_trace.h"
#include "library/db.h"
#include "web/site_icon_worker.h"
#include "web/site_icons.h"

namespace pebblenook {

// Each site once, stepping from one domain to the next on the index instead of reading every
// item: a start of the job costs in proportion to the sites, not to the items.
const char* const SITE_ICON_DOMAINS =
    "WITH RECURSIVE site(domain) AS ("
    "SELECT (SELECT min(domain) FROM items WHERE domain > '') "
    "UNION ALL SELECT (SELECT min(domain) FROM items WHERE domain > site.domain) FROM site "
    "WHERE site.domain IS NOT NULL) "
    "SELECT domain FROM site WHERE domain IS NOT NULL AND domain NOT IN "
    "(SELECT domain FROM icons_asked WHERE asked_at > ?1)";

namespace {

std::string icons_folder_of(const std::string& root) { return root + "/assets"; }

// The library's folder, and the domains of its items that have no icon file and were not asked
// within the re-ask window, in the order the index gives them.
std::vector<std::string> domains_to_ask(App& app, std::string& root) {
  root = app.state.lock()->root;
  // The assets folder holds every picture of the library: it is listed without the lock.
  auto present = web::list_site_icons(icons_folder_of(root));
  std::vector<std::string> domains;
  auto lock = app.state.lock();
  if (lock->root != root) return domains;
  auto stmt = lock->db.prepare(SITE_ICON_DOMAINS);
  if (!stmt) return domains;
  int64_t now = std::max<int64_t>(app.clock.now_ms(), 0);
  stmt->bind(1, now - kIconsReaskMs);
  while (true) {
    auto row = stmt->step();
    if (!row) return {};  // a failed query asks nothing
    if (!*row) break;
    std::string domain = stmt->column_text(0);
    if (!present.count(domain)) domains.push_back(std::move(domain));
  }
  return domains;
}

// Records the pass under the lock; false when nothing may be recorded (another library is open
// now, or the database failed).
bool record_asked(App& app, const std::string& root, const std::vector<std::string>& domains) {
  auto lock = app.state.lock();
  if (lock->root != root) return false;
  auto tx = Transaction::begin(lock->db);
  if (!tx) return false;
  auto stmt = lock->db.prepare("INSERT OR REPLACE INTO icons_asked (domain, asked_at) VALUES (?1, ?2)");
  if (!stmt) return false;
  for (const auto& domain : domains) {
    stmt->reset();
    stmt->bind(1, domain).bind(2, app.clock.now_ms());
    if (!stmt->run()) return false;  // the transaction rolls back as it goes out of scope
  }
  return tx->commit().ok();
}

}  // namespace

void site_icons_job(App& app, const SiteIconsJobOptions& options) {
  command_trace::Label traced("site-icons");  // named so in the trace when run without the job runner too
  web::HttpClient& client = options.client ? *options.client : web::http_agent();
  while (true) {
    std::string root;
    std::vector<std::string> domains = domains_to_ask(app, root);
    if (domains.empty()) break;
    const std::string folder = icons_folder_of(root);
    // One run at a time: what is left under a temporary name is a crash's, not a worker's.
    web::remove_site_icon_leftovers(folder);

    web::SiteIconPass pass;
    pass.domains = domains;
    pass.icons_folder = folder;
    pass.scheme = options.scheme;
    std::vector<std::thread> workers;
    for (size_t i = 0; i < kSiteIconWorkers; ++i) workers.emplace_back([&] { web::site_icon_worker(client, pass); });
    for (auto& w : workers) w.join();

    // Nothing settled (no network, say): record nothing, so the next run tries the same domains.
    if (pass.settled.load() == 0) break;
    if (!record_asked(app, root, domains)) break;
  }
  app.shell.emit("site-icons", nullptr);
}

}  // namespace pebblenook
