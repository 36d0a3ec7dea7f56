#include "search/list_query.h"

#include <gtest/gtest.h>

#include <climits>

#include "search/search_fixture.h"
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
    locked->db.exec("INSERT INTO link_status VALUES ('" + make_url_key("https://nx.y/d") + "', 'broken', 1)");
  }
  std::vector<std::string> titles(const json& filter) {
    auto page = call("list_items", {{"filter", filter}, {"offset", 0}, {"limit", 200}});
    if (!page) return {"error: " + page.error()};
    return keys_of(*page, "title");
  }
};

TEST(ListItems, EveryConditionOnce) {
  ConditionLibrary lib;
  struct Case {
    const char* filter;
    std::vector<std::string> titles;
  };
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
  for (int i = 0; i < 3; ++i)
    lib.add("item " + std::to_string(i), MARCH_15_2024_NOON - i * 1000,
            [](ItemFile& it) { it.content = std::string(700, 'x') + "é"; });
  auto page = [&](int64_t offset, int64_t limit) {
    auto r = lib.call("list_items", {{"filter", json::object()}, {"offset", offset}, {"limit", limit}});
    return r ? keys_of(*r, "title") : std::vector<std::string>{r.error()};
  };
  using V = std::vector<std::string>;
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
  EXPECT_EQ((*full)[0].size(), 24u);
}

TEST(ListItems, ArgumentErrorsComeFirstInOrder) {
  testing::SearchLibrary lib;
  auto no_limit = lib.call("list_items", {{"filter", json::object()}, {"offset", 0}});
  ASSERT_FALSE(no_limit);
  EXPECT_EQ(no_limit.error(),
            "invalid args `limit` for command `list_items`: command list_items missing required key limit");
  auto bad_filter = lib.call("list_items", {{"filter", {{"favorite", "yes"}}}});
  ASSERT_FALSE(bad_filter);
  EXPECT_EQ(bad_filter.error().rfind("invalid args `filter` for command `list_items`: ", 0), 0u) << bad_filter.error();
  auto count = lib.call("count_items", json::object());
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error(),
            "invalid args `filter` for command `count_items`: command count_items missing required key filter");
}

}  // namespace
}  // namespace pebblenook
