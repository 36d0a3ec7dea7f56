#include "web/site_icons.h"

#include <filesystem>
#include <thread>
#include <vector>

#include "colors/palette.h"
#include "commands/command_table.h"
#include "core/files.h"
#include "lib/app.h"
#include "text/unicode.h"
#include "web/html_text.h"
#include "web/site_icon_worker.h"

namespace pebblenook::web {
namespace {

constexpr uintmax_t kMaxIconFileBytes = 1024 * 1024;
constexpr std::string_view kIconPrefix = "site-";

std::string icons_folder_of(const std::string& root) { return root + "/assets"; }

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7F) return false;
  return true;
}

// The library's folder, and the domains of its items that have no icon file and were not asked
// within the re-ask window, in the order the index gives them.
std::vector<std::string> domains_to_ask(App& app, std::string& root) {
  auto lock = app.state.lock();
  root = lock->root;
  auto present = list_site_icons(icons_folder_of(root));
  std::vector<std::string> domains;
  auto stmt = lock->db.prepare(
      "SELECT DISTINCT domain FROM items WHERE domain != '' AND domain NOT IN "
      "(SELECT domain FROM icons_asked WHERE asked_at > ?1)");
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

std::map<std::string, std::string> list_site_icons(const std::string& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> icons;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return icons;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (!text::is_valid_utf8(name) || name.rfind(kIconPrefix, 0) != 0 || !is_plain_file_name(name)) continue;
    std::string_view rest = std::string_view(name).substr(kIconPrefix.size());
    size_t dot = rest.rfind('.');
    if (dot == std::string_view::npos) continue;
    std::string_view domain = rest.substr(0, dot);
    if (!is_icon_domain(domain)) continue;
    std::error_code type_ec;
    auto status = it->symlink_status(type_ec);
    if (type_ec || !fs::is_regular_file(status)) continue;
    auto size = it->file_size(type_ec);
    if (type_ec || size > kMaxIconFileBytes) continue;
    icons[std::string(domain)] = name;
  }
  return icons;
}

void site_icons_job(App& app, const SiteIconsJobOptions& options) {
  HttpClient& client = options.client ? *options.client : http_agent();
  while (true) {
    std::string root;
    std::vector<std::string> domains = domains_to_ask(app, root);
    if (domains.empty()) break;
    const std::string folder = icons_folder_of(root);

    SiteIconPass pass;
    pass.domains = domains;
    pass.icons_folder = folder;
    pass.scheme = options.scheme;
    std::vector<std::thread> workers;
    for (size_t i = 0; i < kSiteIconWorkers; ++i) workers.emplace_back([&] { site_icon_worker(client, pass); });
    for (auto& w : workers) w.join();

    // Nothing settled (no network, say): record nothing, so the next run tries the same domains.
    if (pass.settled.load() == 0) break;
    if (!record_asked(app, root, domains)) break;
  }
  app.shell.emit("site-icons", nullptr);
}

nlohmann::ordered_json site_icons_answer(App& app) {
  std::string root;
  {
    auto lock = app.state.lock();
    root = lock->root;
  }
  const std::string folder = icons_folder_of(root);
  nlohmann::ordered_json answer = nlohmann::ordered_json::object();
  for (const auto& [domain, file] : list_site_icons(folder)) {
    std::string path = folder + "/" + file;
    std::string color;
    if (auto bytes = read_file_bytes(path)) {
      auto palette = image_palette(*bytes);
      if (!palette.empty()) color = palette.front();
    }
    nlohmann::ordered_json entry;
    entry["path"] = to_valid_utf8(path);
    entry["color"] = color;
    answer[domain] = std::move(entry);
  }
  return answer;
}

}  // namespace pebblenook::web

namespace pebblenook {

void register_site_icons_commands(CommandTable& table) {
  table.add_async("site_icons", [](App& app, const CommandArgs&) -> Result<nlohmann::ordered_json> {
    return web::site_icons_answer(app);
  });
}

}  // namespace pebblenook
