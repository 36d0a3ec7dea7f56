#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "library/index_sync.h"
#include "library/library_views.h"
#include "support/command_call.h"
#include "support/test_app.h"

namespace pebblenook {
namespace {

using testing::call_command;
constexpr int64_t HOUR = 3'600'000;
constexpr int64_t DAY = 24 * HOUR;

// Runs the test in a fixed time zone and restores the process's own afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (old_)
      ::setenv("TZ", old_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

ItemFile item_of(std::string kind, int64_t created_at, std::string url = "") {
  ItemFile item;
  item.kind = std::move(kind);
  item.created_at = created_at;
  item.url = std::move(url);
  return item;
}

TEST(DayStreak, Rules) {
  struct Case {
    std::vector<int64_t> days;
    int64_t streak;
  } cases[] = {
      {{}, 0},    {{100, 99, 98}, 3}, {{99, 98}, 2},
      {{98}, 0},  {{100, 98, 97}, 1}, {{102, 101, 99, 98}, 2},  // the future neither counts nor breaks the run
      {{101}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(day_streak(100, c.days), c.streak) << ::testing::PrintToString(c.days);
}

// Local midnight starting 2024-03-15 in UTC-5 (05:00 UTC).
constexpr int64_t MIDNIGHT_0315 = 1'710'478'800'000;

TEST(LibraryStats, StreakFollowsLocalDatesInTheSetZone) {
  ScopedTimeZone zone("EST5");
  struct Case {
    const char* what;
    int64_t now;
    std::vector<int64_t> saves;
    int64_t streak;
  } cases[] = {
      {"today, yesterday and the day before",
       MIDNIGHT_0315 + 12 * HOUR,
       {MIDNIGHT_0315 + HOUR, MIDNIGHT_0315 + 2 * HOUR, MIDNIGHT_0315 - HOUR, MIDNIGHT_0315 - 25 * HOUR},
       3},
      {"yesterday and the day before", MIDNIGHT_0315 + 12 * HOUR, {MIDNIGHT_0315 - HOUR, MIDNIGHT_0315 - 25 * HOUR}, 2},
      {"only the day before yesterday", MIDNIGHT_0315 + 12 * HOUR, {MIDNIGHT_0315 - 25 * HOUR}, 0},
      // 23:30 local on 03-13 is 04:30 UTC on 03-14: by UTC dates it would be yesterday.
      {"late evening stays on its local date", MIDNIGHT_0315 + 12 * HOUR, {MIDNIGHT_0315 - DAY - HOUR / 2}, 0},
      // 01:00 and 23:30 local on 03-14 are two UTC dates but one local date.
      {"one local day across two UTC dates",
       MIDNIGHT_0315 + 12 * HOUR,
       {MIDNIGHT_0315 - 23 * HOUR, MIDNIGHT_0315 - HOUR / 2, MIDNIGHT_0315 - DAY - 14 * HOUR},
       2},
      // At 23:50 local on 03-15 (03-16 in UTC) today is still 03-15.
      {"today by the local clock", MIDNIGHT_0315 + DAY - HOUR / 6, {MIDNIGHT_0315 - 14 * HOUR}, 1},
      // Just past local midnight: five minutes ago is today, ten minutes before midnight yesterday.
      {"across midnight",
       MIDNIGHT_0315 + HOUR / 6,
       {MIDNIGHT_0315 + HOUR / 12, MIDNIGHT_0315 - HOUR / 6, MIDNIGHT_0315 - DAY - HOUR},
       3},
      {"across midnight, nothing yet today",
       MIDNIGHT_0315 + HOUR / 6,
       {MIDNIGHT_0315 - HOUR / 6, MIDNIGHT_0315 - DAY - HOUR},
       2},
      {"tomorrow neither counts nor breaks",
       MIDNIGHT_0315 + 12 * HOUR,
       {MIDNIGHT_0315 + DAY + HOUR, MIDNIGHT_0315 - HOUR},
       1},
  };
  for (const auto& c : cases) {
    testing::TestApp t;
    for (int64_t at : c.saves) ASSERT_FALSE(t.add_item(item_of("note", at)).empty());
    auto locked = t.state.lock();
    auto stats = library_stats_query(locked.library(), c.now);
    ASSERT_TRUE(stats) << stats.error();
    EXPECT_EQ(stats->streak, c.streak) << c.what;
  }
}

TEST(LibraryStats, StreakCountsEveryHourOfADayLongerThan24Hours) {
  // Each day in the middle of the run holds one save only, in the hour that the clock change adds.
  struct Case {
    const char* zone;
    int64_t now;
    std::vector<int64_t> saves;
  } cases[] = {
      // 2024-11-03 in New York: 00:30 EDT is 04:30 UTC, before the day's standard-time midnight.
      {"EST5EDT,M3.2.0,M11.1.0",
       1'730'721'600'000,                                                      // 2024-11-04 12:00 UTC
       {1'730'721'600'000 - 3 * HOUR, 1'730'608'200'000, 1'730'548'800'000}},  // 11-04, 11-03 00:30, 11-02
      // 2025-02-16 00:00 -02 turns back to 2025-02-15 23:00 -03: 23:30 of the repeated hour is
      // 02:30 UTC on the 16th, still the 15th by the local clock.
      {"<-03>3<-02>,M10.3.0/0,M2.3.0/0",
       1'739'707'200'000,                                                  // 2025-02-16 12:00 UTC
       {1'739'707'200'000 - HOUR, 1'739'673'000'000, 1'739'577'600'000}},  // 02-16, 02-15 23:30 again, 02-14
  };
  for (const auto& c : cases) {
    ScopedTimeZone zone(c.zone);
    testing::TestApp t;
    for (int64_t at : c.saves) ASSERT_FALSE(t.add_item(item_of("note", at)).empty());
    auto locked = t.state.lock();
    auto stats = library_stats_query(locked.library(), c.now);
    ASSERT_TRUE(stats) << stats.error();
    EXPECT_EQ(stats->streak, 3) << c.zone;
  }
}

TEST(LibraryStats, Figures) {
  testing::TestApp t;
  const int64_t now = 1'710'504'000'000;
  t.clock.set(now);
  auto empty = call_command(t.app, "library_stats");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->dump(),
            R"({"total":0,"this_week":0,"streak":0,"favorites":0,"trash":0,"broken":0,"unread":0,"kinds":{}})");

  t.add_item(item_of("bookmark", now - 6 * DAY - 23 * HOUR, "https://dead.example/page"));
  t.add_item(item_of("bookmark", now - 7 * DAY - 1, "https://dead.example/page#frag"));
  t.add_item(item_of("bookmark", now - 7 * DAY, "https://alive.example/"));
  t.add_item(item_of("quote", now - 30 * DAY, "https://dead.example/page"));
  ItemFile fav = item_of("note", now + DAY);
  fav.favorite = true;
  fav.status = "unread";
  t.add_item(fav);
  ItemFile read = item_of("image", now - 40 * DAY);
  read.status = "read";
  t.add_item(read);
  {
    auto locked = t.state.lock();
    auto key = locked->db.prepare("SELECT url_key FROM items WHERE url = 'https://dead.example/page'");
    ASSERT_TRUE(key && *key->step());
    std::string dead = key->column_text(0);
    ASSERT_FALSE(dead.empty());
    ASSERT_TRUE(locked->db.exec("INSERT INTO link_status VALUES ('" + dead + "', 'broken', 1), ('x', 'broken', 1)"));
  }
  std::filesystem::path trash = t.files.dir / "library" / "trash";
  testing::write_item(trash, "20240101-000000-gone", "", "body");
  testing::write_item(trash, "20240101-000001-gone", "", "body");
  std::filesystem::create_directories(trash / "sub");
  testing::write_item(trash / "sub", "20240101-000002-deeper", "", "body");
  { std::ofstream(trash / "notes.txt") << "x"; }

  auto stats = call_command(t.app, "library_stats");
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_EQ((*stats)["total"], 6);
  EXPECT_EQ((*stats)["this_week"], 3);  // 6 d 23 h ago, exactly 7 d ago and tomorrow
  EXPECT_EQ((*stats)["favorites"], 1);
  EXPECT_EQ((*stats)["trash"], 2);
  EXPECT_EQ((*stats)["broken"], 2);  // both bookmarks of the broken key, not the quote
  EXPECT_EQ((*stats)["unread"], 1);
  EXPECT_EQ((*stats)["kinds"], nlohmann::ordered_json::parse(R"({"bookmark":3,"image":1,"note":1,"quote":1})"));

  std::filesystem::remove_all(trash);
  auto no_trash = call_command(t.app, "library_stats");
  ASSERT_TRUE(no_trash) << no_trash.error();
  EXPECT_EQ((*no_trash)["trash"], 0);
  EXPECT_EQ((*no_trash)["total"], 6);
}

// The figures as the plain statements give them, each a pass over the whole index: what the
// statistics must equal however they are computed.
LibraryStats recounted_stats(const Library& library, int64_t now) {
  LibraryStats s;
  auto one = [&](const std::string& sql, int64_t bound = 0) {
    auto stmt = library.db.prepare(sql);
    EXPECT_TRUE(stmt) << sql;
    if (!stmt) return std::vector<std::vector<int64_t>>{};
    if (sql.find("?1") != std::string::npos) stmt->bind(1, bound);
    std::vector<std::vector<int64_t>> rows;
    while (*stmt->step()) {
      std::vector<int64_t> row;
      for (int c = 0; c < stmt->column_count(); ++c) row.push_back(stmt->column_int(c));
      rows.push_back(row);
    }
    return rows;
  };
  auto totals =
      one("SELECT count(*), coalesce(sum(created_at >= ?1), 0), coalesce(sum(favorite), 0) FROM items", now - 7 * DAY);
  s.total = totals[0][0];
  s.this_week = totals[0][1];
  s.favorites = totals[0][2];
  auto kinds = library.db.prepare("SELECT kind, count(*) FROM items GROUP BY kind");
  while (*kinds->step()) s.kinds[kinds->column_text(0)] = kinds->column_int(1);
  int64_t today = one("SELECT CAST(julianday(date(?1 / 1000, 'unixepoch', 'localtime')) AS INTEGER)", now)[0][0];
  std::vector<int64_t> days;
  for (auto& row : one("SELECT DISTINCT CAST(julianday(date(created_at / 1000, 'unixepoch', 'localtime')) AS INTEGER) "
                       "AS d FROM items ORDER BY d DESC"))
    days.push_back(row[0]);
  s.streak = day_streak(today, days);
  s.broken =
      one("SELECT count(*) FROM items WHERE kind = 'bookmark' AND url_key IN "
          "(SELECT url_key FROM link_status WHERE status = 'broken')")[0][0];
  s.unread = one("SELECT count(*) FROM items WHERE status = 'unread'")[0][0];
  return s;
}

void expect_same_stats(const LibraryStats& got, const LibraryStats& want, const std::string& what) {
  EXPECT_EQ(library_stats_to_json(got).dump(), library_stats_to_json(want).dump()) << what;
}

TEST(LibraryStats, EqualAFullRecountAcrossZonesAndChanges) {
  // POSIX zone rules, so no time zone database is needed: daylight saving in spring and autumn,
  // the far ends of the offsets, a half-hour shift, and a zone whose clocks jump at midnight (a
  // local day that starts at 01:00, and one whose last hour comes again after midnight).
  const char* zones[] = {
      "EST5EDT,M3.2.0,M11.1.0",         "<+14>-14", "<-12>12", "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",
      "<-03>3<-02>,M10.3.0/0,M2.3.0/0", "UTC0"};
  // Noon UTC on days around the changes of those rules: 2024-03-11, 2024-11-04, 2024-10-20,
  // 2025-02-16 and 2024-04-07.
  const int64_t nows[] = {1'710'158'400'000, 1'730'721'600'000, 1'729'425'600'000, 1'739'707'200'000,
                          1'712'491'200'000};
  const char* kinds[] = {"bookmark", "note", "quote", "image", "pdf"};
  for (const char* zone : zones) {
    ScopedTimeZone tz(zone);
    testing::TestApp t;
    auto locked = t.state.lock();
    Library& library = locked.library();
    ASSERT_TRUE(library.db.exec("PRAGMA synchronous = OFF"));  // nothing here needs to survive a crash
    for (int64_t now : nows) {
      ASSERT_TRUE(library.db.exec("DELETE FROM items; DELETE FROM link_status"));
      std::mt19937_64 rng(static_cast<uint64_t>(now) ^ std::hash<std::string>{}(zone));
      auto add = [&](int n, int64_t created_at) {
        ItemFile item = item_of(kinds[rng() % 5], created_at, "https://site" + std::to_string(rng() % 6) + ".example/");
        item.favorite = rng() % 3 == 0;
        item.status = rng() % 3 == 0 ? "unread" : rng() % 2 ? "read" : "";
        ASSERT_TRUE(index_item(library, "20240101-000000-item-" + std::to_string(n), item, {created_at, 1}));
      };
      ASSERT_TRUE(
          library.db.exec("INSERT INTO link_status VALUES ('site1.example', 'broken', 1), "
                          "('site2.example', 'ok', 1)"));
      // Saves on most days of the last three weeks, a few in the future, and some on every local
      // midnight and hour boundary of the last days, where a day list and a probe could part.
      ASSERT_TRUE(library.db.exec("BEGIN"));
      int n = 0;
      for (int64_t day = -21; day <= 2; ++day) {
        if (rng() % 5 == 0) continue;
        for (int k = static_cast<int>(rng() % 4); k >= 0; --k)
          add(n++, now + day * DAY + static_cast<int64_t>(rng() % static_cast<uint64_t>(DAY)));
      }
      for (int64_t h = -72; h <= 24; ++h)
        if (rng() % 4 == 0)
          for (int64_t edge : {-1, 0, 1}) add(n++, now + h * HOUR - HOUR / 2 + edge);
      ASSERT_TRUE(library.db.exec("COMMIT"));
      expect_same_stats(*library_stats_query(library, now), recounted_stats(library, now),
                        std::string(zone) + " full at " + std::to_string(now));

      // Take away whole days, near today first, checking after each change and after a rollback.
      for (int64_t day = 0; day > -6; --day) {
        ASSERT_TRUE(library.db.exec("BEGIN"));
        ASSERT_TRUE(library.db.exec("DELETE FROM items WHERE created_at >= " + std::to_string(now + day * DAY - DAY) +
                                    " AND created_at < " + std::to_string(now + day * DAY)));
        ASSERT_TRUE(library.db.exec("UPDATE items SET favorite = 1 - favorite, kind = 'note' WHERE rid % 7 = 0"));
        const auto during = recounted_stats(library, now);
        expect_same_stats(*library_stats_query(library, now), during, std::string(zone) + " in a transaction");
        ASSERT_TRUE(library.db.exec(day % 2 ? "ROLLBACK" : "COMMIT"));
        expect_same_stats(*library_stats_query(library, now), recounted_stats(library, now),
                          std::string(zone) + (day % 2 ? " rolled back" : " committed"));
      }
    }
  }
}

TEST(LibraryStats, AFailingQueryAnswersSqlitesText) {
  testing::TestApp t;
  ASSERT_TRUE(t.state.lock()->db.exec("DROP TABLE link_status"));
  auto stats = call_command(t.app, "library_stats");
  ASSERT_FALSE(stats);
  EXPECT_EQ(stats.error(), "no such table: link_status");
}

TEST(Rediscover, OnlyItemsOlderThanADayWithContentCut) {
  testing::TestApp t;
  const int64_t now = 1'710'504'000'000;
  t.clock.set(now);
  auto none = call_command(t.app, "rediscover");
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->is_null());

  t.add_item(item_of("note", now - DAY));  // exactly a day: never picked
  auto still_none = call_command(t.app, "rediscover");
  ASSERT_TRUE(still_none) << still_none.error();
  EXPECT_TRUE(still_none->is_null());

  ItemFile old = item_of("note", now - DAY - 1);
  old.content = std::string(700, 'x') + "\u00e9";
  std::string id = t.add_item(old);
  for (int i = 0; i < 5; ++i) {
    auto picked = call_command(t.app, "rediscover");
    ASSERT_TRUE(picked) << picked.error();
    EXPECT_EQ((*picked)["id"], id);
    EXPECT_EQ((*picked)["content"], std::string(600, 'x'));
  }
}

TEST(Highlights, QuotesOfOnePageOldestFirst) {
  testing::TestApp t;
  ItemFile late = item_of("quote", 3'000, "https://example.com/a");
  late.content = "Later quote " + std::string(700, 'y');
  ItemFile early = item_of("quote", 1'000, "https://example.com/a");
  early.content = "Earlier quote";
  std::string late_id = t.add_item(late);
  std::string early_id = t.add_item(early);
  t.add_item(item_of("bookmark", 2'000, "https://example.com/a"));
  t.add_item(item_of("note", 2'000, "https://example.com/a"));
  t.add_item(item_of("quote", 2'000, "https://example.com/b"));

  auto quotes = call_command(t.app, "highlights", {{"url", "https://example.com/a"}});
  ASSERT_TRUE(quotes) << quotes.error();
  ASSERT_EQ(quotes->size(), 2u);
  EXPECT_EQ((*quotes)[0]["id"], early_id);
  EXPECT_EQ((*quotes)[1]["id"], late_id);
  EXPECT_EQ((*quotes)[1]["content"], late.content);

  for (const char* url : {"not a url", "https://example.com/c"}) {
    auto empty = call_command(t.app, "highlights", {{"url", url}});
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(empty->dump(), "[]") << url;
  }
  auto missing = call_command(t.app, "highlights");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().rfind("invalid args `url` for command `highlights`", 0), 0u) << missing.error();
}

}  // namespace
}  // namespace pebblenook
