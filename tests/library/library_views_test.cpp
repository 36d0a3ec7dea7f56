#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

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
