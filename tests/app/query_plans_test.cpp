// The statements that run under the library lock on every save, lookup, imported link and in the
// background jobs must cost in proportion to their own work: each is planned on the index that
// bounds it, never as a scan of items or a sort of them. The plans are checked as the program runs
// them (no statistics) and with statistics of libraries of 100,000 and 1,000,000 items, which the
// planner may read after an ANALYZE. The list is kept whole by a watch over the jobs' holds
// (lock_statements.cpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/capture/save_link.h"
#include "app/command_trace.h"
#include "app/jobs/color_jobs.h"
#include "app/jobs/ocr_job.h"
#include "app/jobs/previews_job.h"
#include "app/lock_statements.h"
#include "library/item.h"
#include "ocr/fake_recognizer.h"
#include "support/fake_net.h"
#include "support/library_fixture.h"
#include "support/pictures.h"
#include "support/test_app.h"

namespace pebblenook {
namespace {

// Statistics like those ANALYZE writes for a library of 100,000 items: 70 % bookmarks, most with a
// URL key of their own, a picture on 28,740 of them, a few hundred sites; the jobs' lists hold what
// is left to do (a few hundred pictures, most of the bookmarks without a picture).
const char* const STATS_OF_100K = R"sql(
ANALYZE;
DELETE FROM sqlite_stat1;
INSERT INTO sqlite_stat1 (tbl, idx, stat) VALUES
  ('items', NULL, '100000'),
  ('items', 'sqlite_autoindex_items_1', '100000 1'),
  ('items', 'items_status', '4000 2000'),
  ('items', 'items_created', '100000 1'),
  ('items', 'items_url_key', '100000 2'),
  ('items', 'items_tags', '90000 30'),
  ('items', 'items_domain_tags', '100000 250 20'),
  ('items', 'items_stamps', '100000 1 1 1'),
  ('items', 'items_kind', '100000 20000 10000'),
  ('items', 'items_colors', '28740 3'),
  ('items', 'items_quote_title', '10000 40'),
  ('items', 'items_without_colors', '300 1 1'),
  ('items', 'items_without_picture', '52000 1'),
  ('items', 'items_youtube_todo', '40 1'),
  ('items', 'items_post_todo', '20 1'),
  ('items', 'items_ocr_todo', '5000 1'),
  ('items', 'items_caption_todo', '2000 1 1'),
  ('ai_tried', 'sqlite_autoindex_ai_tried_1', '20000 2 1'),
  ('vectors', 'sqlite_autoindex_vectors_1', '100000 1'),
  ('margins', 'sqlite_autoindex_margins_1', '28740 1'),
  ('margins_todo', 'sqlite_autoindex_margins_todo_1', '20 1'),
  ('icons_asked', 'sqlite_autoindex_icons_asked_1', '400 1'),
  ('link_status', 'sqlite_autoindex_link_status_1', '70000 1');
ANALYZE sqlite_schema;
)sql";

// The same library ten times over.
const char* const STATS_OF_1M = R"sql(
ANALYZE;
DELETE FROM sqlite_stat1;
INSERT INTO sqlite_stat1 (tbl, idx, stat) VALUES
  ('items', NULL, '1000000'),
  ('items', 'sqlite_autoindex_items_1', '1000000 1'),
  ('items', 'items_status', '40000 20000'),
  ('items', 'items_created', '1000000 1'),
  ('items', 'items_url_key', '1000000 2'),
  ('items', 'items_tags', '900000 30'),
  ('items', 'items_domain_tags', '1000000 2500 20'),
  ('items', 'items_stamps', '1000000 1 1 1'),
  ('items', 'items_kind', '1000000 200000 100000'),
  ('items', 'items_colors', '287400 3'),
  ('items', 'items_quote_title', '100000 40'),
  ('items', 'items_without_colors', '3000 1 1'),
  ('items', 'items_without_picture', '520000 1'),
  ('items', 'items_youtube_todo', '400 1'),
  ('items', 'items_post_todo', '200 1'),
  ('items', 'items_ocr_todo', '50000 1'),
  ('items', 'items_caption_todo', '20000 1 1'),
  ('ai_tried', 'sqlite_autoindex_ai_tried_1', '200000 2 1'),
  ('vectors', 'sqlite_autoindex_vectors_1', '1000000 1'),
  ('margins', 'sqlite_autoindex_margins_1', '287400 1'),
  ('margins_todo', 'sqlite_autoindex_margins_todo_1', '200 1'),
  ('icons_asked', 'sqlite_autoindex_icons_asked_1', '4000 1'),
  ('link_status', 'sqlite_autoindex_link_status_1', '700000 1'),
  ('previews_asked', 'sqlite_autoindex_previews_asked_1', '500000 1'),
  ('tweets_asked', 'sqlite_autoindex_tweets_asked_1', '200 1');
ANALYZE sqlite_schema;
)sql";

std::vector<std::string> plan_of(const Library& library, const std::string& sql) {
  auto stmt = library.db.prepare("EXPLAIN QUERY PLAN " + sql);
  EXPECT_TRUE(stmt) << (stmt ? "" : stmt.error());
  std::vector<std::string> lines;
  if (!stmt) return lines;
  while (true) {
    auto row = stmt->step();
    if (!row || !*row) break;
    lines.push_back(stmt->column_text(3));
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

bool reads_every_item(const std::string& line) { return line.rfind("SCAN items ", 0) == 0 || line == "SCAN items"; }

void expect_bounded_plans(const Library& library) {
  for (const testing::HotQuery& query : testing::hot_queries()) {
    const auto plan = plan_of(library, query.sql);
    const std::string text = joined(plan);
    // Rows found by a key may be sorted (there are as many as the key has); a range is read in order.
    const bool by_key = std::string_view(query.search).find("=?)") != std::string_view::npos;
    for (const auto& line : plan) {
      EXPECT_FALSE(reads_every_item(line)) << query.name << " reads every item:\n" << text;
      if (!by_key) {
        EXPECT_EQ(line.find("TEMP B-TREE"), std::string::npos) << query.name << " sorts what it read:\n" << text;
      }
    }
    if (*query.search == '\0') {
      EXPECT_EQ(text.find("SCAN"), std::string::npos) << query.name << " reads a table:\n" << text;
      EXPECT_EQ(text.find("SEARCH"), std::string::npos) << query.name << " reads a table:\n" << text;
    } else {
      EXPECT_NE(text.find(query.search), std::string::npos)
          << query.name << " is not planned as " << query.search << ":\n"
          << text;
    }
  }
}

TEST(HotQueryPlans, EachIsBoundedByItsIndexWithoutStatistics) {
  testing::TestLibrary t;
  Library library = t.open();
  expect_bounded_plans(library);
}

TEST(HotQueryPlans, EachIsBoundedByItsIndexWithStatisticsOfABigLibrary) {
  testing::TestLibrary t;
  Library library = t.open();
  ASSERT_TRUE(library.db.exec(STATS_OF_100K));
  expect_bounded_plans(library);
}

TEST(HotQueryPlans, EachIsBoundedByItsIndexWithStatisticsOfAMillionItems) {
  testing::TestLibrary t;
  Library library = t.open();
  ASSERT_TRUE(library.db.exec(STATS_OF_1M));
  expect_bounded_plans(library);
}

// The background jobs' partial indexes come with every open: on an index made before they existed,
// and again after a rebuild of items (which drops them).
TEST(HotQueryPlans, TheJobsIndexesComeWithEveryOpen) {
  using Names = std::vector<std::string>;
  const Names wanted{"items_caption_todo",   "items_ocr_todo",        "items_post_todo",
                     "items_without_colors", "items_without_picture", "items_youtube_todo"};
  auto job_indexes = [](const Library& lib) {
    Names names;
    auto stmt = lib.db
                    .prepare(
                        "SELECT name FROM sqlite_master WHERE type = 'index' AND (name LIKE 'items_%todo' OR "
                        "name LIKE 'items_without_%') ORDER BY name")
                    .value();
    while (*stmt.step()) names.push_back(stmt.column_text(0));
    return names;
  };
  testing::TestLibrary t;
  {
    auto lib = t.open();
    EXPECT_EQ(job_indexes(lib), wanted);
    for (const auto& name : wanted) ASSERT_TRUE(lib.db.exec("DROP INDEX " + name));
  }
  {
    auto lib = t.open();
    EXPECT_EQ(job_indexes(lib), wanted);
    ASSERT_TRUE(lib.db.exec("PRAGMA user_version = 6"));
  }
  auto lib = t.open();
  EXPECT_EQ(job_indexes(lib), wanted);
}

// The jobs run on a library where each has work to do; every statement they run under the lock must
// be on the list (the watch over the holds would otherwise fail this program too).
TEST(HotQueryPlans, ListsEveryStatementTheJobsRunUnderTheLock) {
  testing::TestApp t;
  ItemFile picture;
  picture.kind = "image";
  picture.title = "a picture";
  picture.image_file = "here.png";
  testing::write_file(std::filesystem::path(t.root()) / "assets" / "here.png",
                      testing::solid_png(64, 48, {200, 40, 40, 255}));
  const std::string present = t.add_item(picture);
  picture.image_file = "gone.png";
  const std::string absent = t.add_item(picture);
  ItemFile link;
  link.kind = "bookmark";
  link.title = "";
  link.url = "https://www.youtube.com/watch?v=abcdefghijk";
  t.add_item(link);
  link.title = "a post";
  link.url = "https://x.com/someone/status/123";
  t.add_item(link);
  link.url = "https://pages.example/one";
  t.add_item(link);

  colors_job(t.app);
  colors_backfill_job(t.app);
  testing::FakeRecognizer recognizer([](const Picture&) -> Result<std::string> { return std::string("text"); });
  ocr_job(t.app, recognizer);
  // No name resolves: the passes read their rows, and the picture pass ends after its first batch.
  web::HttpClient client{web::HttpClientConfig{web::kUserAgent, std::chrono::milliseconds(120'000), 10},
                         std::make_shared<testing::FakeResolver>(), std::make_shared<testing::RoutingConnector>()};
  PreviewsServices services;
  services.client = &client;
  previews_maintenance_job(t.app, services);

  EXPECT_EQ(read_item_file(t.root(), present)->ocr, "text");
  EXPECT_EQ(read_item_file(t.root(), absent)->ocr, std::nullopt);
  EXPECT_EQ(testing::take_unlisted_statements(), std::vector<std::string>{});
}

// A save sent without tags asks for tag suggestions under the lock (the library's tags in the
// title, the site's tags, words rare in the library): every statement of theirs is on the list.
TEST(HotQueryPlans, ListsEveryStatementTheSuggestionsOfASaveRunUnderTheLock) {
  testing::TestApp t;
  for (const char* page : {"https://site.example/a", "https://site.example/b", "https://elsewhere.example/c"})
    t.add_item(ItemFile{.kind = "bookmark", .url = page, .title = "Seeds", .tags = "garden tools"});
  NewItem quote;
  quote.kind = "quote";
  quote.url = "https://site.example/new";
  quote.title = "Garden diary";
  quote.content = "wombat wombat wombat";
  auto saved = save_link(t.app, quote, CaptureServices{});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(read_item_file(t.root(), saved->id)->tags, "garden tools");  // the title's, the site's
  EXPECT_EQ(testing::take_unlisted_statements(), std::vector<std::string>{});
}

// The watch catches a statement that is not listed, in a job's hold.
TEST(HotQueryPlans, AStatementUnderTheLockThatIsNotListedIsReported) {
  testing::TestApp t;
  {
    command_trace::Label traced("colors");
    auto lock = t.state.lock();
    ASSERT_TRUE(lock->db.query_int("SELECT count(*) FROM items WHERE colors = ''"));
  }
  {
    AppState::ServingWindow window;  // the window's commands are not the jobs'
    command_trace::Label traced("colors");
    auto lock = t.state.lock();
    ASSERT_TRUE(lock->db.query_int("SELECT count(*) FROM items WHERE kind = 'note'"));
  }
  EXPECT_EQ(testing::take_unlisted_statements(),
            std::vector<std::string>{"colors: SELECT count(*) FROM items WHERE colors = ''"});
  EXPECT_FALSE(testing::listed_under_lock("SELECT id FROM items"));
  EXPECT_TRUE(testing::listed_under_lock(MARGINS_TODO_PAGE));
}

}  // namespace
}  // namespace pebblenook
