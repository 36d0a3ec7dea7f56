/*
 * Runs the list and count commands, and the C++ functions behind them, against small libraries
 * built in each test. The first tests send JSON filters through the command layer and compare the
 * titles that come back, covering conditions, sort orders, paging bounds and argument errors. The
 * last test calls the listing function directly and compares each page with a reference SQL
 * statement while the library changes underneath it. That test depends on its order of steps: each
 * change builds on the rows left by the one before, and the background load of document lengths
 * must finish before in-memory ranking can be demanded.
 */
#include "search/list_query.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>

#include "search/fts_rank.h"
#include "search/search_fixture.h"
#include "search/semantic.h"
#include "web/url_key.h"

namespace pebblenook {
namespace {

using nlohmann::json;
using testing::DAY_MS;
using testing::HOUR_MS;
using testing::keys_of;
using testing::MARCH_15_2024_NOON;

// Five items, newest first: E, A, B, C, D.
struct ConditionLibrary : testing::SearchLibrary {
  // The items are chosen as near misses for one another: tag "drinksx" beside "drinks", space
  // "s10" beside "s1", host nx.y beside x.y and n.x.y. A condition that matched by substring or by
  // bare suffix would return an extra title in the table below. Changing a value here can
  // therefore make a case pass for the wrong reason.
  ConditionLibrary() {
    add("Alpha tea", MARCH_15_2024_NOON - DAY_MS, [](ItemFile& i) {
      i.url = "https://x.y/a";
      i.tags = "drinks green";
      i.colors = {"#ff0000"};
      i.favorite = true;
      i.status = "unread";
      i.spaces = {"s1", "s2"};
    });
    add("Beta", MARCH_15_2024_NOON - 14 * DAY_MS, [](ItemFile& i) {
      i.kind = "note";
      i.tags = "drinksx";
      i.spaces = {"s10"};
    });
    add("Gamma", MARCH_15_2024_NOON - 34 * DAY_MS, [](ItemFile& i) {
      i.url = "https://n.x.y/c";
      i.status = "read";
    });
    add("Delta", MARCH_15_2024_NOON - 300 * DAY_MS, [](ItemFile& i) { i.url = "https://nx.y/d"; });
    add("", MARCH_15_2024_NOON - 2 * HOUR_MS, [](ItemFile& i) {
      i.kind = "image";
      i.colors = {"#0000ff"};
    });
    auto locked = t.state.lock();
    // The row is stored under make_url_key of Delta's address, not the address itself, and Delta
    // is the one title expected for the broken filter.
    locked->db.exec("INSERT INTO link_status VALUES ('" + make_url_key("https://nx.y/d") + "', 'broken', 1)");
  }
  // A failed call becomes a one-element list holding the error text, so the comparison fails with
  // the message visible instead of reading an absent page. The limit of 200 is far above the five
  // items, so no list is cut.
  std::vector<std::string> titles(const json& filter) {
    auto page = call("list_items", {{"filter", filter}, {"offset", 0}, {"limit", 200}});
    if (!page) return {"error: " + page.error()};
    return keys_of(*page, "title");
  }
};

// Each filter goes through both commands, and the count must equal the number of listed titles.
// That equality relies on the page never being full.
TEST(ListItems, EveryConditionOnce) {
  ConditionLibrary lib;
  struct Case {
    const char* filter;
    std::vector<std::string> titles;
  };
  // Conditions from the query text and from the filter's own fields must hold together: "last
  // week" with "this week" leaves nothing, and "this year" with "this month" drops Gamma, 34 days
  // old. For the large time zones, 2147483647 minutes is a whole number of days plus 127 minutes,
  // so the day begins at 02:07 and still holds the untitled item of 10:00 but not Alpha of the
  // previous noon.
  const std::vector<Case> cases = {
      {R"({})", {"", "Alpha tea", "Beta", "Gamma", "Delta"}},
      {R"({"kind":"bookmark"})", {"Alpha tea", "Gamma", "Delta"}},
      {R"({"tag":" Drinks "})", {"Alpha tea"}},  // trimmed, lower-cased, a whole tag only
      {R"({"color":"#f01010"})", {"Alpha tea"}},
      {R"({"favorite":true})", {"Alpha tea"}},
      {R"({"broken":true})", {"Delta"}},
      {R"({"status":"read"})", {"Gamma"}},
      {R"({"space":"s1"})", {"Alpha tea"}},  // a whole id: not "s10"
      {R"({"query":"yesterday"})", {"Alpha tea"}},
      {R"({"when":"this month"})", {"", "Alpha tea", "Beta"}},
      {R"({"query":"site:x.y"})", {"Alpha tea", "Gamma"}},  // x.y and n.x.y, not nx.y
      {R"({"query":"notes"})", {"Beta"}},
      {R"({"query":"#Drinks"})", {"Alpha tea"}},
      {R"({"query":"tea #drinks","tag":" Drinks "})", {"Alpha tea"}},
      {R"({"query":"unread"})", {"Alpha tea"}},
      {R"({"query":"starred"})", {"Alpha tea"}},
      {R"({"query":"tea"})", {"Alpha tea"}},
      {R"({"query":"-- ; ,"})", {"", "Alpha tea", "Beta", "Gamma", "Delta"}},  // no term: plain form
      {R"({"query":"pdfs","kind":"image"})", {}},
      {R"({"query":"last week","when":"this week"})", {}},
      {R"({"query":"this year","when":"this month"})", {"", "Alpha tea", "Beta"}},
      // Minutes far beyond a day: the offset is computed in 64 bits, so "today" still holds now.
      {R"({"when":"today","tz":2147483647})", {""}},
      {R"({"when":"today","tz":-2147483648})", {""}},
  };
  for (const auto& c : cases) {
    json filter = json::parse(c.filter);
    EXPECT_EQ(lib.titles(filter), c.titles) << c.filter;
    auto count = lib.call("count_items", {{"filter", filter}});
    ASSERT_TRUE(count) << count.error();
    EXPECT_EQ(count->get<int64_t>(), static_cast<int64_t>(c.titles.size())) << c.filter;
  }
}

TEST(ListItems, SortsAndTies) {
  testing::SearchLibrary lib;
  const int64_t t0 = MARCH_15_2024_NOON;
  // Creation times fall by one second per item, while titles and hosts follow other orders, so the
  // title and site sorts cannot pass by falling back to time.
  lib.add("banana", t0, [](ItemFile& i) { i.url = "https://b.example/"; });
  lib.add("Apple", t0 - 1000, [](ItemFile& i) { i.url = "https://c.example/"; });
  lib.add("", t0 - 2000, [](ItemFile& i) { i.url = "https://a.example/"; });
  lib.add("cherry", t0 - 3000, [](ItemFile& i) { i.kind = "note"; });
  auto titles = [&](const char* sort) {
    auto page = lib.call("list_items", {{"filter", {{"sort", sort}}}, {"offset", 0}, {"limit", 10}});
    return page ? keys_of(*page, "title") : std::vector<std::string>{page.error()};
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(titles(""), (V{"banana", "Apple", "", "cherry"}));
  EXPECT_EQ(titles("newest"), (V{"banana", "Apple", "", "cherry"}));
  EXPECT_EQ(titles("oldest"), (V{"cherry", "", "Apple", "banana"}));
  EXPECT_EQ(titles("title"), (V{"Apple", "banana", "cherry", ""}));  // ASCII case ignored, untitled last
  EXPECT_EQ(titles("site"), (V{"", "banana", "Apple", "cherry"}));   // a, b, c.example; no domain last
  // An unknown sort name is not an error; it gives the default order.
  EXPECT_EQ(titles("shuffle"), titles("newest"));

  // Equal times: the larger id first.
  testing::SearchLibrary same;
  same.add("aaa", t0);
  same.add("zzz", t0);
  auto page = same.call("list_items", {{"filter", json::object()}, {"offset", 0}, {"limit", 10}});
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(keys_of(*page, "title"), (V{"zzz", "aaa"}));
}

TEST(ListItems, PagingBoundsAndContentCut) {
  testing::SearchLibrary lib;
  // The content is 701 characters long, with the accented one last, so a cut at 600 characters
  // keeps only the x's.
  for (int i = 0; i < 3; ++i)
    lib.add("item " + std::to_string(i), MARCH_15_2024_NOON - i * 1000,
            [](ItemFile& it) { it.content = std::string(700, 'x') + "é"; });
  auto page = [&](int64_t offset, int64_t limit) {
    auto r = lib.call("list_items", {{"filter", json::object()}, {"offset", offset}, {"limit", limit}});
    return r ? keys_of(*r, "title") : std::vector<std::string>{r.error()};
  };
  using V = std::vector<std::string>;
  // A limit below 1 becomes 1, a negative offset becomes 0, and a limit above 500 becomes 500. So
  // offset -5 with limit 2 reads the first two items.
  EXPECT_EQ(page(0, 0), (V{"item 0"}));
  EXPECT_EQ(page(0, -4), (V{"item 0"}));
  EXPECT_EQ(page(-5, 2), (V{"item 0", "item 1"}));
  EXPECT_EQ(page(1, 10'000), (V{"item 1", "item 2"}));
  EXPECT_EQ(clamp_limit(10'000), 500);
  EXPECT_EQ(clamp_limit(INT64_MIN), 1);
  EXPECT_EQ(clamp_offset(-5), 0);

  auto full = lib.call("list_items", {{"filter", json::object()}, {"offset", 0}, {"limit", 1}});
  ASSERT_TRUE(full);
  EXPECT_EQ((*full)[0]["content"].get<std::string>(), std::string(600, 'x'));
  // Pins the number of keys in a listed item; adding or removing a field in the listing has to
  // change this number too.
  EXPECT_EQ((*full)[0].size(), 24u);
}

TEST(ListItems, ArgumentErrorsComeFirstInOrder) {
  testing::SearchLibrary lib;
  auto no_limit = lib.call("list_items", {{"filter", json::object()}, {"offset", 0}});
  ASSERT_FALSE(no_limit);
  EXPECT_EQ(no_limit.error(),
            "invalid args `limit` for command `list_items`: command list_items missing required key limit");
  // Offset and limit are missing here as well, yet the error names the filter, which shows that it
  // is checked first. Only the start of the message is compared, since the rest describes the
  // wrong type.
  auto bad_filter = lib.call("list_items", {{"filter", {{"favorite", "yes"}}}});
  ASSERT_FALSE(bad_filter);
  EXPECT_EQ(bad_filter.error().rfind("invalid args `filter` for command `list_items`: ", 0), 0u) << bad_filter.error();
  auto count = lib.call("count_items", json::object());
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error(),
            "invalid args `filter` for command `count_items`: command count_items missing required key filter");
}

// A page of one term in the default order is ranked in memory; it is the page SQL ranks (FTS5's
// own rank, equal ranks by row id) whatever changed since the last one.
TEST(ListItems, OneTermPageRankedInMemoryIsTheSqlPage) {
  testing::SearchLibrary lib;
  const Library& library = lib.library();  // held without the lock, which would roll back the test's transaction
  const std::vector<std::string> common = {"lantern", "harbor", "meadow"};
  auto put = [&](const std::string& id, const std::string& title, const std::string& content) {
    ItemFile item;
    item.kind = "note";
    item.title = title;
    item.content = content;
    lib.index_only(id, item);
  };
  for (int i = 0; i < 80; ++i) {
    std::string content;
    // Gives contents of one to five common words, with copper in every fourth item and zircon
    // twice in every eleventh, so the terms differ in how many items hold them and how often.
    for (int w = 0; w < 1 + i % 5; ++w) content += common[static_cast<size_t>(i * 7 + w) % common.size()] + " ";
    if (i % 4 == 0) content += "copper ";
    if (i % 11 == 0) content += "zircon zircon ";
    put("n" + std::to_string(i), common[static_cast<size_t>(i) % common.size()], content);
  }
  for (const char* twin : {"twin-a", "twin-b", "twin-c"}) put(twin, "", "zircon copper lantern");  // equal ranks
  // The lengths load in the background. Without this wait the first step could run before they are
  // ready and fail its demand for in-memory pages.
  library.doc_lengths->wait_loaded();

  // The row id as second sort key fixes the order of equal ranks; without it the twins could come
  // in any order and the comparison would mean nothing.
  const std::string reference = std::string("SELECT ") + ITEM_COLUMNS +
                                ", substr(items.content, 1, 600) AS content FROM items JOIN items_fts ON "
                                "items_fts.rowid = items.rid WHERE items_fts MATCH ?1 "
                                "ORDER BY items_fts.rank, items.rid LIMIT ?2 OFFSET ?3";
  // Joins id and content, so a page with the right rows but a different content cut also fails.
  auto ids = [](const Result<std::vector<Item>>& items) {
    std::vector<std::string> out;
    if (!items) return std::vector<std::string>{"error: " + items.error()};
    for (const auto& x : *items) out.push_back(x.id + " " + x.content);
    return out;
  };
  size_t compared = 0;
  // in_memory: whether the pages must be ranked in memory; none while the lengths load again in the
  // background, where either ranking must give the same page.
  auto expect_same = [&](const std::string& step, std::optional<bool> in_memory) {
    // The counter is read before and after the whole step. True asks that it grew at least once,
    // false that it did not move at all.
    const uint64_t pages = library.doc_lengths->pages_by_terms();
    for (const char* query : {"lantern", "harbor", "copper", "zircon", "lant", "Zircon!", "absent"}) {
      // The pairs are offset and limit. They cover a single row, a page holding every match, pages
      // starting inside the list, and an offset of 200, past the end of a library of fewer than
      // 100 items.
      for (auto [offset, limit] : {std::pair<int64_t, int64_t>{0, 1}, {0, 6}, {0, 200}, {2, 3}, {5, 40}, {200, 5}}) {
        Filter filter;
        filter.query = query;
        auto stmt = library.db.prepare(reference);
        ASSERT_TRUE(stmt) << stmt.error();
        // The reference takes its match expression from the same search plan, so only ranking and
        // paging can differ.
        stmt->bind(1, build_search_plan(filter, system_clock()).fts).bind(2, limit).bind(3, offset);
        const auto expected = ids(collect_item_rows(library, *stmt));
        // No query vector is passed, so this is the full-text listing, without semantic hits.
        EXPECT_EQ(ids(list_items_page(library, filter, offset, limit, std::nullopt, system_clock())), expected)
            << step << " " << query << " " << offset << "+" << limit;
        compared += expected.size();
      }
    }
    if (in_memory) {
      EXPECT_EQ(library.doc_lengths->pages_by_terms() > pages, *in_memory) << step;
    }
  };
  expect_same("first", true);
  // Ten rows with the same title and text add a larger group of equal ranks, and the deletions
  // below take one twin out of the older group.
  for (int i = 80; i < 90; ++i) put("n" + std::to_string(i), "meadow", "zircon lantern copper copper");
  ASSERT_TRUE(library.db.exec("UPDATE items SET content = 'lantern lantern harbor' WHERE id IN ('n3', 'n4')"));
  ASSERT_TRUE(library.db.exec("DELETE FROM items WHERE id IN ('n5', 'n6', 'n22', 'twin-a')"));
  expect_same("after changes", true);
  // The transaction is left open on purpose. While its changes are uncommitted, no page may be
  // ranked in memory, yet the listing must already show them.
  ASSERT_TRUE(library.db.exec(
      "BEGIN; UPDATE items SET content = 'meadow zircon' WHERE id = 'n8'; DELETE FROM items WHERE id = 'n9'"));
  expect_same("inside a transaction", false);
  // Brings n8 and n9 back as they were, so in-memory ranking must resume with their former lengths
  // and terms.
  ASSERT_TRUE(library.db.exec("ROLLBACK"));
  expect_same("after the rollback", true);
  {
    // Opens the same database file a second time, so this write does not pass through the
    // library's own connection.
    auto other = Db::open(sqlite3_db_filename(library.db.raw(), "main"));
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->exec("UPDATE items SET content = content || ' copper zircon' WHERE rid % 3 = 0"));
  }
  // The first query after that commit starts loading the lengths again, on a thread of their own
  // that a busy machine may not run before the step ends.
  expect_same("after another connection's commit", std::nullopt);
  library.doc_lengths->wait_loaded();
  expect_same("once the lengths are loaded again", true);
  // Guards against a run where both sides agree only because the lists are empty.
  EXPECT_GT(compared, 1500u);
}

}  // namespace
}  // namespace pebblenook
