// The tag list and tag suggestions.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "library/item_count.h"
#include "library/tag_counts.h"
#include "search/fts_rank.h"
#include "search/search_fixture.h"
#include "search/tag_list.h"
#include "search/tag_suggestions.h"
#include "text/unicode.h"

namespace pebblenook {
namespace {

using nlohmann::json;
using V = std::vector<std::string>;

struct TagLibrary : testing::SearchLibrary {
  int next = 0;
  std::string tagged(const std::string& tags, const std::string& url = "", const std::string& text = "") {
    ItemFile item;
    item.kind = "bookmark";
    item.tags = tags;
    item.url = url;
    item.description = text;
    item.created_at = 1'700'000'000'000 + next;
    std::string id = "item-" + std::to_string(next++);
    index_only(id, item);
    return id;
  }
  Result<std::vector<TagSuggestion>> suggest(const SuggestionInput& input) {
    auto locked = t.state.lock();
    return compute_tag_suggestions(locked.library(), input, distinct_tags(locked.library()).value());
  }
};

// What is kept for the index as it is now: a phrase's row count.
std::optional<int64_t> rows_kept_now(const Library& library, const std::string& phrase) {
  auto now = library.doc_lengths->stamp(library.db.raw());
  return now ? kept_phrase_rows(library, *now, phrase) : std::nullopt;
}

TEST(TagList, DistinctTagsInByteOrder) {
  struct Case {
    std::vector<std::string> rows;
    V tags;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{"", ""}, {}},
      {{"art design", "design travel"}, {"art", "design", "travel"}},
      {{"travel art Travel"}, {"Travel", "art", "travel"}},
      {{"art-history", "art"}, {"art", "art-history"}},
      {{"éclair zoo"}, {"zoo", "éclair"}},
      {{"a  b ", " c"}, {"a", "b", "c"}},  // no empty tag from doubled or outer spaces
  };
  for (const auto& c : cases) {
    TagLibrary lib;
    for (const auto& row : c.rows) lib.tagged(row);
    auto answer = lib.call("list_tags", json::object());
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->get<V>(), c.tags) << ::testing::PrintToString(c.rows);
  }
}

// The statements a call runs on the library's connection, each with its query plan.
struct PlanTrace {
  sqlite3* db;
  std::vector<std::string> statements;
  explicit PlanTrace(sqlite3* connection) : db(connection) {
    sqlite3_trace_v2(
        db, SQLITE_TRACE_STMT,
        [](unsigned, void* self, void* stmt, void* text) -> int {
          const char* sql = static_cast<const char*>(text);
          if (sql && std::string_view(sql).substr(0, 2) != "--")  // a trigger's statements are not planned alone
            static_cast<PlanTrace*>(self)->statements.push_back(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
          return 0;
        },
        this);
  }
  ~PlanTrace() { sqlite3_trace_v2(db, 0, nullptr, nullptr); }
  // The plans' lines that read every row of items (or of an index of it).
  std::vector<std::string> scans_of_items() {
    std::vector<std::string> found;
    for (const auto& sql : statements) {
      sqlite3_stmt* plan = nullptr;
      EXPECT_EQ(sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &plan, nullptr), SQLITE_OK) << sql;
      while (plan && sqlite3_step(plan) == SQLITE_ROW) {
        std::string detail = reinterpret_cast<const char*>(sqlite3_column_text(plan, 3));
        if (detail.rfind("SCAN items ", 0) == 0 || detail == "SCAN items") found.push_back(sql + ": " + detail);
      }
      sqlite3_finalize(plan);
    }
    return found;
  }
};

// The tag list (which the suggestions read too), the counts and the suggestions of a page (a save
// without tags asks for them) are read from what the index keeps (the tags in use, one row per
// tag; the number of items) and from indexes that bound them, never from every item under the lock.
TEST(TagList, ListCountsAndSuggestionsReadNoEveryItem) {
  TagLibrary lib;
  for (int i = 0; i < 300; ++i)
    lib.tagged(i % 3 ? "garden tools" : "t" + std::to_string(i), "https://site.example/" + std::to_string(i % 7),
               "quokka notes");
  lib.tagged("");
  lib.put_vector("item-1", {1, 0, 0});
  auto locked = lib.t.state.lock();
  Library& library = locked.library();
  PlanTrace trace(library.db.raw());
  auto tags = distinct_tags(library);
  ASSERT_TRUE(tags) << tags.error();
  EXPECT_EQ(tags->size(), 102u);
  auto counts = tag_counts_query(library);
  ASSERT_TRUE(counts) << counts.error();
  ASSERT_EQ(counts->size(), 102u);
  EXPECT_EQ(counts->front().tag, "garden");
  EXPECT_EQ(counts->front().count, 200u);
  SuggestionInput in;
  in.url = "https://site.example/new";
  in.title = "Garden diary";
  in.description = "quokka quokka wombat wombat wombat notes";
  const std::vector<float> meaning{1, 0, 0};
  in.embedding = &meaning;
  auto suggested = compute_tag_suggestions(library, in, *tags);
  ASSERT_TRUE(suggested) << suggested.error();
  ASSERT_GE(suggested->size(), 3u);
  // The tag in the title, the word rare among the 301 items, a tag of the site and of the neighbour.
  EXPECT_EQ((V{(*suggested)[0].tag, (*suggested)[1].tag, (*suggested)[2].tag}), (V{"garden", "wombat", "tools"}));
  EXPECT_GE(trace.statements.size(), 6u);
  EXPECT_EQ(trace.scans_of_items(), std::vector<std::string>{});
}

TEST(TagList, DatabaseErrorIsTheAnswer) {
  TagLibrary lib;
  lib.tagged("art");
  ASSERT_TRUE(lib.db().exec("ALTER TABLE tag_table RENAME TO old_tags"));
  auto answer = lib.call("list_tags", json::object());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "no such table: tag_table");
}

std::optional<TagSuggestion> find(const std::vector<TagSuggestion>& list, const std::string& tag) {
  for (const auto& s : list)
    if (s.tag == tag) return s;
  return std::nullopt;
}

TEST(TagSuggestions, LibraryTagsFoundInTheText) {
  TagLibrary lib;
  lib.tagged("machine-learning Travel cooking");
  struct Case {
    const char* title;
    const char* description;
    const char* tag;
    std::optional<bool> strong;  // none: not suggested
  };
  const std::vector<Case> cases = {
      {"", "machine machine machine learning", "machine-learning", false},  // the smaller count, 1
      {"", "machine machine machine", "machine-learning", std::nullopt},    // a part is missing
      {"Machine learning basics", "", "machine-learning", true},
      {"Machine notes", "learning", "machine-learning", false},  // not every part in the title
      {"", "the word machine-learning itself", "machine-learning", false},
      {"Travel", "travel travel", "Travel", std::nullopt},  // stored with a capital: terms are lower-case
      {"", "cooking", "cooking", false},
  };
  for (const auto& c : cases) {
    SuggestionInput in;
    in.title = c.title;
    in.description = c.description;
    auto got = lib.suggest(in);
    ASSERT_TRUE(got) << got.error();
    auto found = find(*got, c.tag);
    EXPECT_EQ(found.has_value(), c.strong.has_value()) << c.title << " / " << c.description;
    if (found && c.strong) {
      EXPECT_EQ(found->strong, *c.strong) << c.title << " / " << c.description;
    }
  }
  // Current tags are never suggested; the comparison is exact.
  SuggestionInput carried;
  carried.description = "cooking travel travel";
  carried.tags = "cooking\tTravel";
  auto got = lib.suggest(carried);
  ASSERT_TRUE(got);
  EXPECT_FALSE(find(*got, "cooking"));
}

TEST(TagSuggestions, SameSiteTags) {
  struct Case {
    std::vector<std::string> rows;  // tags of items on food.example
    std::vector<TagSuggestion> want;
  };
  const std::vector<Case> cases = {
      {{"recipes"}, {{"recipes", false}}},  // one row: never strong
      {{"recipes", "recipes"}, {{"recipes", true}}},
      {{"recipes baking", "recipes", "soup"}, {{"recipes", true}, {"baking", false}, {"soup", false}}},
      {{"b", "a"}, {{"a", true}, {"b", true}}},  // equal scores in byte order
  };
  for (const auto& c : cases) {
    TagLibrary lib;
    for (const auto& row : c.rows) lib.tagged(row, "https://www.food.example/" + std::to_string(lib.next));
    lib.tagged("recipes", "https://other.example/");
    SuggestionInput page;  // only an address, as the extension may ask
    page.url = "https://food.example/new";
    auto got = lib.suggest(page);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, c.want) << ::testing::PrintToString(c.rows);
  }
}

TEST(TagSuggestions, NewTermsRareInTheLibrary) {
  TagLibrary lib;
  for (int i = 0; i < 20; ++i) lib.tagged("", "", "garden notes number " + std::to_string(i));
  SuggestionInput in;
  in.description = "quokka quokka quokka garden garden garden";
  auto got = lib.suggest(in);
  ASSERT_TRUE(got) << got.error();
  // quokka: ln(21 / 1) x ln(4) x 0.6 = 2.53; garden is in every item: ln(21 / 21) = 0.
  EXPECT_EQ(*got, (std::vector<TagSuggestion>{{"quokka", false}}));

  TagLibrary empty;
  auto none = empty.suggest(in);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());  // N = 0: every new term scores 0
}

// A frequent word is only counted as far as it could still change the answer; the answer is the
// one its full count gives, on both sides of where the count may stop.
TEST(TagSuggestions, WordsCountedOnlyAsFarAsTheyMatter) {
  TagLibrary lib;
  // Eight site tags scoring 3 each (every item of the site has them all).
  for (int i = 0; i < 40; ++i) {
    std::string text = "item " + std::to_string(i);
    if (i < 6) text += " zyxw";  // 6 items: ln(41 / 7) x ln(21) x 0.6 = 3.23, above the site tags
    if (i < 7) text += " vuts";  // 7 items: ln(41 / 8) x ln(21) x 0.6 = 2.98, just below them
    lib.tagged("tag1 tag2 tag3 tag4 tag5 tag6 tag7 tag8", "https://site.example/" + std::to_string(i), text);
  }
  std::string words;
  for (int i = 0; i < 20; ++i) words += " zyxw vuts";
  struct Case {
    std::string current;
    V expected;
  };
  const std::vector<Case> cases = {
      {"", {"zyxw", "tag1", "tag2", "tag3", "tag4", "tag5", "tag6", "tag7"}},
      // Current tags leave the answer, so they set no bar for the words.
      {"tag1 tag2", {"zyxw", "tag3", "tag4", "tag5", "tag6", "tag7", "tag8", "vuts"}},
  };
  for (const auto& c : cases) {
    SuggestionInput in;
    in.url = "https://site.example/new";
    in.description = words;
    in.tags = c.current;
    for (int pass = 0; pass < 2; ++pass) {  // counted, then read back from the kept counts
      auto got = lib.suggest(in);
      ASSERT_TRUE(got) << got.error();
      V tags;
      for (const auto& s : *got) tags.push_back(s.tag);
      EXPECT_EQ(tags, c.expected) << c.current << " pass " << pass;
    }
    if (c.current.empty()) {
      // Only the exact count was kept, under the phrase's key the ranking by terms reads too.
      auto locked = lib.t.state.lock();
      EXPECT_EQ(rows_kept_now(locked.library(), "\"zyxw\""), 6);
      EXPECT_FALSE(rows_kept_now(locked.library(), "\"vuts\""));
    } else {
      // Asked again with no bar, the word that stopped short was counted in full.
      auto locked = lib.t.state.lock();
      EXPECT_EQ(rows_kept_now(locked.library(), "\"vuts\""), 7);
    }
  }
}

// The tag list and the number of items the index keeps, and the counts the suggestions keep,
// follow every kind of change: the answers stay those of the index as it is.
TEST(TagSuggestions, KeptCountsAndTagListFollowEveryChange) {
  TagLibrary lib;
  Library& library = const_cast<Library&>(lib.library());  // held without the lock, which would roll back
  sqlite3* db = library.db.raw();
  for (int i = 0; i < 12; ++i) lib.tagged(i % 2 ? "garden" : "tools", "", "quokka notes " + std::to_string(i));
  SuggestionInput in;
  in.description = "quokka quokka wombat wombat notes";
  in.title = "garden tools";

  auto answers = [&] {
    auto tags = distinct_tags(library);
    auto suggested =
        tags ? compute_tag_suggestions(library, in, *tags) : Result<std::vector<TagSuggestion>>(Error{tags.error()});
    EXPECT_TRUE(tags && suggested);
    std::vector<std::string> out = tags ? *tags : V{};
    out.push_back("|");
    if (suggested)
      for (const auto& s : *suggested) out.push_back(s.tag + (s.strong ? "!" : ""));
    return out;
  };
  auto uncached = [&] {
    auto kept = std::move(library.doc_lengths);
    auto out = answers();
    library.doc_lengths = std::move(kept);
    return out;
  };
  // The tags of the items, gathered from every row as the index holds them now.
  auto recounted = [&] {
    std::set<std::string> tags;
    auto rows = library.db.prepare("SELECT tags FROM items");
    if (!rows) return V{"failed: " + rows.error()};
    for (auto row = rows->step(); row && *row; row = rows->step())
      for (auto& tag : text::split_white_space(rows->column_text(0))) tags.insert(tag);
    return V(tags.begin(), tags.end());
  };
  const std::vector<std::pair<std::string, std::string>> changes = {
      {"insert", ""},
      {"update", "UPDATE items SET tags = 'wombat', description = 'wombat' WHERE id = 'item-1'"},
      {"delete", "DELETE FROM items WHERE id IN ('item-2', 'item-4')"},
      {"favourite only", "UPDATE items SET favorite = 1 WHERE id = 'item-3'"},
      {"inside a transaction", "BEGIN; UPDATE items SET tags = 'quokka' WHERE id = 'item-5'"},
      {"rollback", "ROLLBACK"},
      {"another connection", "other"},
  };
  for (const auto& [name, sql] : changes) {
    EXPECT_EQ(answers(), uncached()) << "before " << name;
    if (name == "insert") {
      lib.tagged("wombat", "", "wombat wombat");
    } else if (sql == "other") {
      auto other = Db::open(sqlite3_db_filename(db, "main"));
      ASSERT_TRUE(other);
      ASSERT_TRUE(other->exec("UPDATE items SET tags = 'notes', description = 'quokka' WHERE rid % 3 = 0"));
    } else {
      ASSERT_TRUE(library.db.exec(sql)) << name;
    }
    auto listed = distinct_tags(library);
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(*listed, recounted()) << name;
    auto items = item_count_query(library);
    ASSERT_TRUE(items) << items.error();
    EXPECT_EQ(*items, library.db.query_int("SELECT count(*) FROM items").value()) << name;
    EXPECT_EQ(answers(), uncached()) << name;
  }
}

TEST(TagSuggestions, FifteenTermPlacesIncludeCandidatesAlready) {
  TagLibrary lib;
  lib.tagged("aaaa");
  for (int i = 0; i < 20; ++i) lib.tagged("", "", "filler");
  std::string text = "aaaa aaaa aaaa";
  V terms;
  for (char c = 'b'; c <= 'p'; ++c) {  // 15 terms, each twice
    terms.push_back(std::string(4, c));
    text += " " + terms.back() + " " + terms.back();
  }
  SuggestionInput in;
  in.description = text;
  std::string current;
  for (size_t i = 0; i < 13; ++i) current += terms[i] + " ";  // scored, then removed
  in.tags = current;
  auto got = lib.suggest(in);
  ASSERT_TRUE(got) << got.error();
  // aaaa takes the first place as a library tag, so only 14 of the 15 new terms are examined.
  EXPECT_TRUE(find(*got, "aaaa"));
  EXPECT_TRUE(find(*got, "oooo"));
  EXPECT_FALSE(find(*got, "pppp"));
}

TEST(TagSuggestions, NeighbourTagsAndTheLimitOfEight) {
  TagLibrary lib;
  std::string self = lib.tagged("mine");
  std::string near = lib.tagged("alpha beta");
  std::string nearer = lib.tagged("beta");
  lib.put_vector(self, {1, 0, 0, 0});
  lib.put_vector(near, {0.6f, 0.8f, 0, 0});
  lib.put_vector(nearer, {0.8f, 0.6f, 0, 0});
  const std::vector<float> embedding = {1, 0, 0, 0};
  SuggestionInput in;
  in.id = self;
  in.embedding = &embedding;
  auto got = lib.suggest(in);
  ASSERT_TRUE(got) << got.error();
  // beta 2 x (0.8 + 0.6) = 2.8, alpha 1.2; the item's own tag is not its neighbour's.
  EXPECT_EQ(*got, (std::vector<TagSuggestion>{{"beta", false}, {"alpha", false}}));

  TagLibrary many;
  for (char c = 'a'; c <= 'j'; ++c) many.tagged(std::string(1, c), "https://site.example/" + std::string(1, c));
  SuggestionInput page;
  page.url = "https://site.example/";
  auto eight = many.suggest(page);
  ASSERT_TRUE(eight);
  EXPECT_EQ(eight->size(), 8u);
  EXPECT_EQ(eight->back().tag, "h");
}

TEST(TagSuggestions, SaveTakesThreeStrongOnes) {
  std::vector<TagSuggestion> list = {{"design", true}, {"css", false}, {"web", true}, {"ux", true}, {"tools", true}};
  EXPECT_EQ(strong_suggested_tags(list), "design web ux");
  EXPECT_EQ(strong_suggested_tags({{"css", false}}), "");
}

TEST(TagSuggestions, Command) {
  TagLibrary lib;
  lib.tagged("recipes", "https://food.example/1");
  lib.tagged("recipes", "https://food.example/2");
  for (int i = 0; i < 7; ++i) lib.tagged("", "", "filler");
  std::string id = lib.tagged("", "https://food.example/3", "Quokka quokka");
  auto got = lib.call("suggest_tags", {{"id", id}});
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->dump(), R"([{"tag":"recipes","strong":true},{"tag":"quokka","strong":false}])");
  auto unknown = lib.call("suggest_tags", {{"id", "nope"}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Query returned no rows");
}

}  // namespace
}  // namespace pebblenook
