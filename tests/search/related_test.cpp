// Related items and the trail.
#include "search/related.h"

#include <gtest/gtest.h>

#include "search/search_fixture.h"

namespace pebblenook {
namespace {

using nlohmann::json;
using testing::keys_of;
using V = std::vector<std::string>;

TEST(Related, QueryText) {
  auto item = [](const char* kind, const char* title, const char* description, const char* note, const char* ocr,
                 std::string content) {
    Item i;
    i.kind = kind;
    i.title = title;
    i.description = description;
    i.note = note;
    i.ocr = ocr;
    i.content = std::move(content);
    return i;
  };
  struct Case {
    Item item;
    std::string text;
  };
  const std::vector<Case> cases = {
      {item("note", "", "desc", "", "", "  " + std::string(299, 'n') + "é tail"), std::string(299, 'n') + "é"},
      {item("bookmark", " Tea ", " \n", "a note", "", "content"), "Tea. a note"},
      {item("image", "", "", " ", "read text", ""), "read text"},
      {item("quote", "Q", "desc", "", "", ""), "Q"},  // a quote's body is its content only
      {item("pdf", "", "", "", "", "body"), "body"},
      {item("bookmark", " ", "\t", "", "", ""), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(item_query_string(c.item), c.text) << c.item.kind << c.item.title;
}

TEST(Related, MatchExpression) {
  Item twelve;
  twelve.description = "lima kilo juliet india hotel golf foxtrot echo delta charlie bravo alpha";
  EXPECT_EQ(related_match_expression(twelve),
            R"("alpha" OR "bravo" OR "charlie" OR "delta" OR "echo" OR "foxtrot" OR "golf" OR "hotel" OR )"
            R"("india" OR "juliet")");
  Item counted;
  counted.title = "Garden";  // counted twice
  counted.tags = "slow-food";
  counted.note = "ignored words in the note";
  counted.content = "food food food";
  EXPECT_EQ(related_match_expression(counted), R"("food" OR "garden" OR "slow")");
  Item spaced = counted;
  spaced.tags = "slow food";
  EXPECT_EQ(related_match_expression(spaced), related_match_expression(counted));
  EXPECT_EQ(related_match_expression(Item{}), "");
}

struct TrailLibrary : testing::SearchLibrary {
  std::string start;
  V others;  // best first by the full-text rank
  TrailLibrary() {
    start = put("start", "lantern");
    for (int i = 0; i < 10; ++i) {
      std::string content = "lantern";
      for (int k = 0; k < i; ++k) content += " zz";  // distinct lengths, distinct ranks
      others.push_back(put("other-" + std::to_string(i), content));
    }
    put("unrelated", "pebbles");
  }
  std::string put(const std::string& id, const std::string& content) {
    ItemFile item;
    item.kind = "note";
    item.content = content;
    item.created_at = 1'700'000'000'000;
    index_only(id, item);
    return id;
  }
  V call_ids(const std::string& name, const json& args) {
    auto answer = call(name, args);
    return answer ? keys_of(*answer) : V{"error: " + answer.error()};
  }
};

TEST(Related, TermPathAndTrail) {
  TrailLibrary lib;
  V related = lib.call_ids("related", {{"id", lib.start}});
  ASSERT_EQ(related.size(), 6u) << ::testing::PrintToString(related);
  for (const auto& id : related) EXPECT_NE(id, lib.start);
  EXPECT_EQ(related[0].rfind("other-", 0), 0u);

  V first = lib.call_ids("pebble_hole", {{"id", lib.start}, {"skip", V{lib.start}}});
  ASSERT_EQ(first.size(), 7u);
  EXPECT_EQ(V(first.begin(), first.begin() + 6), related);  // the same ranking
  V next = lib.call_ids("pebble_hole", {{"id", first[0]}, {"skip", V{lib.start, first[0], first[1]}}});
  EXPECT_EQ(next.size(), 7u);
  for (const auto& id : next) EXPECT_TRUE(id != lib.start && id != first[0] && id != first[1]) << id;
  // Fewer than seven left: the shorter list.
  V all_but_two = lib.others;
  all_but_two.resize(8);
  all_but_two.push_back(lib.start);
  EXPECT_EQ(lib.call_ids("pebble_hole", {{"id", lib.start}, {"skip", all_but_two}}).size(), 2u);
  // Only the first 200 skip entries count.
  V long_skip(200, "nothing");
  long_skip.insert(long_skip.end(), lib.others.begin(), lib.others.end());
  EXPECT_EQ(lib.call_ids("pebble_hole", {{"id", lib.start}, {"skip", long_skip}}), first);

  EXPECT_EQ(lib.call_ids("related", {{"id", "missing"}}), V{"error: Query returned no rows"});
  EXPECT_EQ(lib.call_ids("pebble_hole", {{"id", "missing"}, {"skip", V{}}}), V{"error: Query returned no rows"});
  EXPECT_EQ(lib.call_ids("pebble_hole", {{"id", lib.start}}),
            V{"error: invalid args `skip` for command `pebble_hole`: command pebble_hole missing required key skip"});
}

TEST(Related, BlankItemHasNoRelatedItems) {
  TrailLibrary lib;
  ItemFile blank;
  blank.kind = "bookmark";
  lib.index_only("blank", blank);
  EXPECT_EQ(lib.call_ids("related", {{"id", "blank"}}), V{});
}

TEST(Related, NeighboursByMeaningDecideWhenThereAreAny) {
  TrailLibrary lib;
  testing::InstalledEmbedder installed;
  installed.embedder->set("lantern", {1, 0, 0, 0});  // a note's query text is its content
  lib.put_vector(lib.start, {1, 0, 0, 0});
  lib.put_vector("ghost", {0.95f, 0.3122499f, 0, 0});  // no item any more
  lib.put_vector("unrelated", {0.9f, 0.4358899f, 0, 0});
  lib.put_vector(lib.others[9], {0.8f, 0.6f, 0, 0});
  EXPECT_EQ(lib.call_ids("related", {{"id", lib.start}}), (V{"unrelated", lib.others[9]}));
  EXPECT_EQ(lib.call_ids("pebble_hole", {{"id", lib.start}, {"skip", V{"unrelated"}}}), V{lib.others[9]});

  // Only a neighbour that is gone: fewer items, no fall back to the terms.
  lib.db().exec("DELETE FROM vectors WHERE id != 'ghost' AND id != '" + lib.start + "'");
  EXPECT_EQ(lib.call_ids("related", {{"id", lib.start}}), V{});
}

}  // namespace
}  // namespace pebblenook
