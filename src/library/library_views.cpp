#include "library/library_views.h"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "library/index_sync.h"
#include "web/url_key.h"

namespace pebblenook {
namespace {

constexpr int64_t DAY_MS = 86'400'000;
constexpr int64_t WEEK_MS = 7 * DAY_MS;
constexpr int REDISCOVER_CONTENT_CHARS = 600;

// One-row queries answering one integer.
Result<int64_t> count_of(const Library& library, const std::string& sql) {
  auto stmt = library.db.prepare(sql);
  if (!stmt) return make_error(stmt.error());
  auto row = stmt->step();
  if (!row) return make_error(row.error());
  return *row ? stmt->column_int(0) : 0;
}

int64_t clamp_now(int64_t now_ms) { return std::max<int64_t>(now_ms, 0); }

}  // namespace

nlohmann::ordered_json library_stats_to_json(const LibraryStats& s) {
  nlohmann::ordered_json j;
  j["total"] = s.total;
  j["this_week"] = s.this_week;
  j["streak"] = s.streak;
  j["favorites"] = s.favorites;
  j["trash"] = s.trash;
  j["broken"] = s.broken;
  j["unread"] = s.unread;
  j["kinds"] = nlohmann::ordered_json::object();
  for (const auto& [kind, count] : s.kinds) j["kinds"][kind] = count;
  return j;
}

Result<std::optional<Item>> rediscover_query(const Library& library, int64_t now_ms) {
  int64_t cutoff = clamp_now(now_ms) - DAY_MS;
  auto stmt = library.db.prepare(
      fmt::format("SELECT {}, substr(items.content, 1, {}) AS content FROM items WHERE created_at < ?1 "
                  "ORDER BY random() LIMIT 1",
                  ITEM_COLUMNS, REDISCOVER_CONTENT_CHARS));
  if (!stmt) return make_error(stmt.error());
  stmt->bind(1, cutoff);
  auto row = stmt->step();
  if (!row) return make_error(row.error());
  if (!*row) return std::optional<Item>();
  auto item = item_from_row(library, *stmt);
  if (!item) return make_error(item.error());
  return std::optional<Item>(std::move(*item));
}

Result<std::vector<Item>> highlights_query(const Library& library, std::string_view url) {
  std::vector<Item> items;
  std::string key = make_url_key(url);
  if (key.empty()) return items;
  auto stmt = library.db.prepare(fmt::format(
      "SELECT {}, items.content FROM items WHERE kind = 'quote' AND url_key = ?1 ORDER BY created_at", ITEM_COLUMNS));
  if (!stmt) return make_error(stmt.error());
  stmt->bind(1, key);
  for (;;) {
    auto row = stmt->step();
    if (!row) return make_error(row.error());
    if (!*row) return items;
    auto item = item_from_row(library, *stmt);
    if (!item) return make_error(item.error());
    items.push_back(std::move(*item));
  }
}

int64_t day_streak(int64_t today, const std::vector<int64_t>& days) {
  size_t i = 0;
  while (i < days.size() && days[i] > today) ++i;
  if (i == days.size() || days[i] < today - 1) return 0;
  int64_t streak = 1;
  for (int64_t d = days[i++]; i < days.size() && days[i] == d - 1; ++i, --d) ++streak;
  return streak;
}

Result<LibraryStats> library_stats_query(const Library& library, int64_t now_ms) {
  LibraryStats stats;
  int64_t now = clamp_now(now_ms);

  auto totals =
      library.db.prepare("SELECT count(*), coalesce(sum(created_at >= ?1), 0), coalesce(sum(favorite), 0) FROM items");
  if (!totals) return make_error(totals.error());
  totals->bind(1, now - WEEK_MS);
  auto row = totals->step();
  if (!row) return make_error(row.error());
  if (*row) {
    stats.total = totals->column_int(0);
    stats.this_week = totals->column_int(1);
    stats.favorites = totals->column_int(2);
  }

  auto kinds = library.db.prepare("SELECT kind, count(*) FROM items GROUP BY kind");
  if (!kinds) return make_error(kinds.error());
  for (;;) {
    auto k = kinds->step();
    if (!k) return make_error(k.error());
    if (!*k) break;
    stats.kinds[kinds->column_text(0)] = kinds->column_int(1);
  }

  // Today is taken from the clock passed in rather than SQLite's own 'now', so both ends of the
  // streak come from one reading of time.
  auto today_stmt = library.db.prepare("SELECT CAST(julianday(date(?1 / 1000, 'unixepoch', 'localtime')) AS INTEGER)");
  if (!today_stmt) return make_error(today_stmt.error());
  today_stmt->bind(1, now);
  auto today_row = today_stmt->step();
  if (!today_row) return make_error(today_row.error());
  int64_t today = today_stmt->column_int(0);

  auto days_stmt = library.db.prepare(
      "SELECT DISTINCT CAST(julianday(date(created_at / 1000, 'unixepoch', 'localtime')) AS INTEGER) AS d "
      "FROM items ORDER BY d DESC");
  if (!days_stmt) return make_error(days_stmt.error());
  std::vector<int64_t> days;
  for (;;) {
    auto d = days_stmt->step();
    if (!d) return make_error(d.error());
    if (!*d) break;
    days.push_back(days_stmt->column_int(0));
  }

  auto trash = scan_item_files((std::filesystem::path(library.root) / "trash").string());
  stats.trash = trash ? static_cast<int64_t>(trash->size()) : 0;

  auto broken = count_of(library,
                         "SELECT count(*) FROM items WHERE kind = 'bookmark' AND url_key IN "
                         "(SELECT url_key FROM link_status WHERE status = 'broken')");
  if (!broken) return make_error(broken.error());
  stats.broken = *broken;
  auto unread = count_of(library, "SELECT count(*) FROM items WHERE status = 'unread'");
  if (!unread) return make_error(unread.error());
  stats.unread = *unread;

  stats.streak = day_streak(today, days);
  return stats;
}

}  // namespace pebblenook
