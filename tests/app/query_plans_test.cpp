// The statements that run under the library lock on every save, lookup, imported link and job
// start must cost in proportion to their own work: each is planned on the index that bounds it,
// never as a scan of items. The plans are checked as the program runs them (no statistics) and
// with statistics of a library of 100,000 items, which the planner may read after an ANALYZE.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/jobs/color_jobs.h"
#include "app/jobs/site_icons_job.h"
#include "import/import_command.h"
#include "library/item.h"
#include "library/library_views.h"
#include "support/library_fixture.h"

namespace pebblenook {
namespace {

struct HotQuery {
  const char* name;
  std::string sql;
  const char* search;  // the step of the plan that bounds its work
};

std::vector<HotQuery> hot_queries() {
  return {
      {"earlier bookmark of a URL (save, merge, import, /api/lookup)", BOOKMARK_BY_URL_KEY,
       "SEARCH items USING INDEX items_url_key (url_key=?)"},
      {"earlier PDF of a URL", PDF_BY_URL_KEY, "SEARCH items USING INDEX items_url_key (url_key=?)"},
      {"quotes of a page", highlights_by_url_key_sql(), "SEARCH items USING INDEX items_url_key (url_key=?)"},
      {"a highlight the import has already", import::QUOTE_ALREADY_SAVED,
       "SEARCH items USING INDEX items_quote_title (title=?)"},
      {"pictures the colours job still measures", MARGINS_TODO_PAGE,
       "SEARCH margins_todo USING INTEGER PRIMARY KEY (rowid>?)"},
      {"domains the site-icons job may ask", SITE_ICON_DOMAINS,
       "SEARCH items USING COVERING INDEX items_domain_tags (domain>?)"},
  };
}

// Statistics like those ANALYZE writes for a library of 100,000 items: 70 % bookmarks, most with a
// URL key of their own, a picture on 28,740 of them, a few hundred sites.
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
  ('margins', 'sqlite_autoindex_margins_1', '28740 1'),
  ('margins_todo', 'sqlite_autoindex_margins_todo_1', '20 1'),
  ('icons_asked', 'sqlite_autoindex_icons_asked_1', '400 1'),
  ('link_status', 'sqlite_autoindex_link_status_1', '70000 1');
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

void expect_bounded_plans(const Library& library) {
  for (const HotQuery& query : hot_queries()) {
    const auto plan = plan_of(library, query.sql);
    const std::string text = joined(plan);
    for (const auto& line : plan)
      EXPECT_FALSE(line.rfind("SCAN items ", 0) == 0 || line == "SCAN items") << query.name << " reads every item:\n"
                                                                              << text;
    EXPECT_NE(text.find(query.search), std::string::npos)
        << query.name << " is not planned as " << query.search << ":\n"
        << text;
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

}  // namespace
}  // namespace pebblenook
