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

std::string highlights_by_url_key_sql() {
  // "+kind", as in every lookup by URL key: the quotes of one page are few, the quotes many.
  return fmt::format("SELECT {}, items.content FROM items WHERE url_key = ?1 AND +kind = 'quote' ORDER BY created_at",
                     ITEM_COLUMNS);
}

Result<std::vector<Item>> highlights_query(const Library& library, std::string_view url) {
  std::vector<Item> items;
  std::string key = make_url_key(url);
  if (key.empty()) return items;
  auto stmt = library.db.prepare(highlights_by_url_key_sql());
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

namespace {

// Julian day number of 1970-01-01, as CAST(julianday(date(...)) AS INTEGER) gives it.
constexpr int64_t UNIX_EPOCH_DAY = 2'440'587;

// Whether anything was saved on a given local date, by the same local-date expression as the day
// list of the statistics, asked only of the rows saved around that date (the created_at index).
class SavedOnDay {
 public:
  static Result<SavedOnDay> prepare(const Library& library) {
    auto probe = library.db.prepare(
        "SELECT 1 FROM items WHERE created_at >= ?1 AND created_at < ?2 AND "
        "CAST(julianday(date(created_at / 1000, 'unixepoch', 'localtime')) AS INTEGER) = ?3 LIMIT 1");
    if (!probe) return make_error(probe.error());
    // The offset of local time from UTC at an instant (seconds), in milliseconds.
    auto offset = library.db.prepare(
        "SELECT CAST(round((julianday(?1, 'unixepoch', 'localtime') - julianday(?1, 'unixepoch')) * 86400000) "
        "AS INTEGER)");
    if (!offset) return make_error(offset.error());
    return SavedOnDay(std::move(*probe), std::move(*offset));
  }

  Result<bool> operator()(int64_t day) {
    const int64_t start = (day - UNIX_EPOCH_DAY) * DAY_MS;  // local midnight, as if local time were UTC
    // First the day as the offset at its noon places it: on most days that is exactly the day, and
    // its first row answers.
    offset_.reset();
    offset_.bind(1, (start + DAY_MS / 2) / 1000);
    auto row = offset_.step();
    if (!row) return make_error(row.error());
    const int64_t offset = *row ? offset_.column_int(0) : 0;
    auto near = any_in(start - offset, start - offset + DAY_MS, day);
    if (!near || *near) return near;
    // Around a change of offset the day may reach beyond that guess; no zone is two days off UTC.
    return any_in(start - 2 * DAY_MS, start + 3 * DAY_MS, day);
  }

 private:
  SavedOnDay(Stmt probe, Stmt offset) : probe_(std::move(probe)), offset_(std::move(offset)) {}

  Result<bool> any_in(int64_t from, int64_t to, int64_t day) {
    probe_.reset();
    probe_.bind(1, from).bind(2, to).bind(3, day);
    return probe_.step();
  }

  Stmt probe_, offset_;
};

// The run of days with a save that ends today or yesterday, asked one day at a time from today
// back, so it costs the length of the run rather than the size of the library.
Result<int64_t> streak_ending(const Library& library, int64_t today) {
  auto saved_on = SavedOnDay::prepare(library);
  if (!saved_on) return make_error(saved_on.error());
  int64_t day = today;
  for (int64_t back = 0; back < 2; ++back, --day) {
    auto saved = (*saved_on)(day);
    if (!saved) return make_error(saved.error());
    if (*saved) break;
    if (back == 1) return 0;
  }
  int64_t streak = 1;
  for (;; ++streak) {
    auto saved = (*saved_on)(day - streak);
    if (!saved) return make_error(saved.error());
    if (!*saved) return streak;
  }
}

}  // namespace

Result<LibraryStats> library_stats_query(const Library& library, int64_t now_ms) {
  LibraryStats stats;
  int64_t now = clamp_now(now_ms);

  // One pass over the (kind, favorite) index gives the kinds, the total and the favourites.
  auto kinds = library.db.prepare("SELECT kind, count(*), coalesce(sum(favorite), 0) FROM items GROUP BY kind");
  if (!kinds) return make_error(kinds.error());
  for (;;) {
    auto k = kinds->step();
    if (!k) return make_error(k.error());
    if (!*k) break;
    stats.kinds[kinds->column_text(0)] = kinds->column_int(1);
    stats.total += kinds->column_int(1);
    stats.favorites += kinds->column_int(2);
  }
  auto week = library.db.prepare("SELECT count(*) FROM items WHERE created_at >= ?1");
  if (!week) return make_error(week.error());
  week->bind(1, now - WEEK_MS);
  auto week_row = week->step();
  if (!week_row) return make_error(week_row.error());
  stats.this_week = week->column_int(0);

  // Today is taken from the clock passed in rather than SQLite's own 'now', so both ends of the
  // streak come from one reading of time.
  auto today_stmt = library.db.prepare("SELECT CAST(julianday(date(?1 / 1000, 'unixepoch', 'localtime')) AS INTEGER)");
  if (!today_stmt) return make_error(today_stmt.error());
  today_stmt->bind(1, now);
  auto today_row = today_stmt->step();
  if (!today_row) return make_error(today_row.error());
  auto streak = streak_ending(library, today_stmt->column_int(0));
  if (!streak) return make_error(streak.error());
  stats.streak = *streak;

  auto trash = scan_item_files((std::filesystem::path(library.root) / "trash").string());
  stats.trash = trash ? static_cast<int64_t>(trash->size()) : 0;

  // "+kind" keeps the planner on the url_key index: the broken keys are few, the bookmarks many.
  auto broken = count_of(library,
                         "SELECT count(*) FROM items WHERE +kind = 'bookmark' AND url_key IN "
                         "(SELECT url_key FROM link_status WHERE status = 'broken')");
  if (!broken) return make_error(broken.error());
  stats.broken = *broken;
  // The second term lets the read-later index (status != '') answer.
  auto unread = count_of(library, "SELECT count(*) FROM items WHERE status = 'unread' AND status != ''");
  if (!unread) return make_error(unread.error());
  stats.unread = *unread;
  return stats;
}

}  // namespace pebblenook
