/*
 * Follows a search by meaning from the query text to the ranked rows. A fake embedder turns the
 * text into a vector, with a one-entry cache in front of it. That vector is scored against the
 * rows of the vectors table, and the hits kept are numbered in temp.ranked. Queries use a fixed
 * unit vector, so a stored vector's first float is its score and each threshold can be set
 * exactly.
 */
#include "search/semantic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "search/search_fixture.h"

namespace pebblenook {
namespace {

using testing::FakeEmbedder;

std::vector<std::string> ids(const std::vector<Hit>& hits) {
  std::vector<std::string> out;
  for (const auto& h : hits) out.push_back(h.id);
  return out;
}

// A unit vector of 4 floats whose dot product with e1 is `score`.
std::vector<float> at(float score) { return {score, std::sqrt(std::max(0.0f, 1 - score * score)), 0, 0}; }
const std::vector<float> E1 = {1, 0, 0, 0};

TEST(EmbedQuery, ShortTextsAndReadiness) {
  FakeEmbedder fake;
  QueryCache cache;
  // "ab" gets a vector too, so its refusal below comes from the length rule and not from the
  // embedder. "é" has as many bytes and fewer characters, yet passes: neither count alone decides.
  for (const char* t : {"ab", "abc", "é"}) fake.set(t, E1);
  struct Case {
    const char* text;
    bool vector;
  };
  for (const Case& c : {Case{"", false}, Case{" \t\u00a0", false}, Case{"ab", false}, Case{"abc", true},
                        Case{"é", true}, Case{"  abc  ", true}}) {
    EXPECT_EQ(embed_query(fake, c.text, cache).has_value(), c.vector) << c.text;
  }
  // With an empty cache the call has to reach the embedder, which is what records last_text.
  QueryCache fresh;
  embed_query(fake, " é\n", fresh);
  EXPECT_EQ(fake.last_text, "task: search result | query: é");
  fake.ready_ = false;
  EXPECT_FALSE(embed_query(fake, "é", fresh));  // readiness comes before the cache
  fake.ready_ = true;
  ::testing::internal::CaptureStderr();
  // The fake fails for a text it was not given. The caller sees only an empty result, and the
  // reason goes to stderr.
  EXPECT_FALSE(embed_query(fake, "unknown words", fresh));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "search by meaning: no vector for this text\n");
}

TEST(EmbedQuery, OneEntryCache) {
  FakeEmbedder fake;
  QueryCache cache;
  fake.set("tea", E1);
  fake.set("coffee", at(0.5));
  EXPECT_TRUE(embed_query(fake, "tea", cache));
  EXPECT_TRUE(embed_query(fake, " tea ", cache));  // trimmed before the cache is asked
  EXPECT_EQ(fake.calls, 1);
  EXPECT_EQ(*embed_query(fake, "coffee", cache), at(0.5));
  EXPECT_EQ(fake.calls, 2);
  // Coffee replaced tea as the single entry, so tea is embedded again and the calls go from 2 to
  // 3.
  EXPECT_EQ(*embed_query(fake, "tea", cache), E1);
  EXPECT_EQ(fake.calls, 3);
}

TEST(NearestItems, ScoresFiltersAndOrder) {
  testing::SearchLibrary lib;
  lib.put_vector("a", at(0.5f));
  lib.put_vector("b", at(0.9f));
  lib.put_vector("c", at(0.5f));                                            // ties with a: the query's row order stays
  lib.put_vector("d", {1, 0, 0});                                           // 3 floats against 4: skipped
  lib.put_vector("e", at(0.95f), "another-model");                          // another model: not read
  lib.put_vector("f", at(0.1f));                                            // below the minimum
  lib.put_vector("g", {std::numeric_limits<float>::quiet_NaN(), 0, 0, 0});  // NaN never kept
  auto hits = nearest_items(lib.db(), E1, 0.25f, 10);
  ASSERT_TRUE(hits) << hits.error();
  EXPECT_EQ(ids(*hits), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_FLOAT_EQ((*hits)[0].score, 0.9f);
  // The limit cuts after sorting: a and c both score 0.5, and the earlier row takes the last
  // place.
  auto two = nearest_items(lib.db(), E1, 0.25f, 2);
  ASSERT_TRUE(two);
  EXPECT_EQ(ids(*two), (std::vector<std::string>{"b", "a"}));

  // A value of the wrong type fails the whole query, unlike the vector of the wrong length above,
  // which is passed over.
  lib.db().exec("INSERT INTO vectors VALUES ('h', 'embeddinggemma-300m-q4', 0, 0, 0, 'text')");
  auto bad = nearest_items(lib.db(), E1, 0.25f, 10);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Invalid column type Text at index: 1, name: v");
}

TEST(SimilarItems, LeavesTheItemOutAndKeepsSeventyPercentOfTheBest) {
  testing::SearchLibrary lib;
  lib.put_vector("self", E1);
  lib.put_vector("best", at(0.5f));
  lib.put_vector("kept", at(0.36f));
  lib.put_vector("dropped", at(0.34f));
  // The best other item scores 0.5, so the bar is 0.7 x 0.5 = 0.35: 0.36 stays and 0.34 goes. If
  // "self" with its score of 1 set the bar, it would be 0.7 and nothing would remain.
  auto hits = similar_items(lib.library(), E1, "self", 6);
  ASSERT_TRUE(hits) << hits.error();
  EXPECT_EQ(ids(*hits), (std::vector<std::string>{"best", "kept"}));

  testing::SearchLibrary lonely;
  lonely.put_vector("self", E1);
  // As the best hit, 0.1 would pass a bar of 70% of itself, so a fixed minimum has to reject it.
  lonely.put_vector("far", at(0.1f));
  auto none = similar_items(lonely.library(), E1, "self", 6);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(RankedTable, HoldsTheLastFillOnly) {
  testing::SearchLibrary lib;
  ASSERT_TRUE(fill_ranked_table(lib.db(), {{"a", 1}, {"b", 1}}));
  // The repeated "c" adds no row and keeps its first place, so n still runs 1, 2.
  ASSERT_TRUE(fill_ranked_table(lib.db(), {{"c", 1}, {"d", 1}, {"c", 0.5f}}));
  auto stmt = lib.db().prepare("SELECT id || ':' || n FROM temp.ranked ORDER BY n");
  ASSERT_TRUE(stmt);
  std::vector<std::string> rows;
  while (*stmt->step()) rows.push_back(stmt->column_text(0));
  EXPECT_EQ(rows, (std::vector<std::string>{"c:1", "d:2"}));
}

TEST(SemanticStep, KeepsHitsWithinThreeQuartersOfTheBest) {
  testing::SearchLibrary lib;
  lib.put_vector("low", at(0.2f));
  // With no hit good enough the step answers false, which is not an error.
  auto none = semantic_step(lib.library(), E1);
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(*none);

  const float best = 0.8f;
  const float edge = 0.75f * best;  // computed in 32 bits, as the step does
  lib.put_vector("best", {best, 0, 0, 0});
  lib.put_vector("edge", {edge, 0, 0, 0});
  // The largest float under the bar: one step below 0.6 is already out, while the bar itself is
  // in.
  lib.put_vector("below", {std::nextafter(edge, 0.0f), 0, 0, 0});
  auto kept = semantic_step(lib.library(), E1);
  ASSERT_TRUE(kept);
  EXPECT_TRUE(*kept);
  // A temp table belongs to one connection, so it is read through the one the step used.
  auto stmt = lib.db().prepare("SELECT id FROM temp.ranked ORDER BY n");
  std::vector<std::string> rows;
  while (*stmt->step()) rows.push_back(stmt->column_text(0));
  EXPECT_EQ(rows, (std::vector<std::string>{"best", "edge"}));
}

}  // namespace
}  // namespace pebblenook
