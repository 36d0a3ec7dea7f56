/*
 * Calls the summarize command on a small test library and compares its whole JSON answer or error
 * text. Items come from add_item, which leaves both a file and an index row, or from write_item,
 * which leaves a file alone, so a test can set the two apart. A summary in the item's file is
 * answered with ai true; otherwise sentences are picked from the body with ai false.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/command_call.h"
#include "support/test_app.h"

namespace pebblenook {
namespace {

using testing::call_command;

// Five sentences, of which the picker is expected to answer the first, the second and the fifth,
// in the order of the text.
const std::string BODY =
    "Amber lantern glows beside quiet harbor tonight. Crimson falcon circles distant meadow slowly today. "
    "Golden wheat sways under heavy summer clouds gently. Silver river bends ancient stone bridges downstream. "
    "Zebra zebra zebra zebra zebra zebra zebra zebra zebra.";

TEST(SummarizeCommand, PicksSentencesOrAnswersTheStoredSummary) {
  testing::TestApp t;
  ItemFile plain;
  plain.kind = "bookmark";
  plain.content = BODY;
  std::string id = t.add_item(plain);
  auto picked = call_command(t.app, "summarize", {{"id", id}});
  ASSERT_TRUE(picked) << picked.error();
  EXPECT_EQ(picked->dump(),
            R"({"points":["Amber lantern glows beside quiet harbor tonight.","Crimson falcon circles distant )"
            R"(meadow slowly today.","Zebra zebra zebra zebra zebra zebra zebra zebra zebra."],"ai":false})");

  // Same body as before, so the stored summary alone changes the answer. Its points are out of
  // order on purpose: they must come back as stored.
  ItemFile stored = plain;
  stored.summary = {"Second point", "First point"};
  std::string sid = t.add_item(stored);
  auto ai = call_command(t.app, "summarize", {{"id", sid}});
  ASSERT_TRUE(ai) << ai.error();
  EXPECT_EQ(ai->dump(), R"({"points":["Second point","First point"],"ai":true})");

  // A body of one sentence gives an empty list, not an error.
  ItemFile short_body;
  short_body.kind = "note";
  short_body.content = "Just one sentence that is long enough to qualify.";
  auto none = call_command(t.app, "summarize", {{"id", t.add_item(short_body)}});
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(none->dump(), R"({"points":[],"ai":false})");
}

TEST(SummarizeCommand, TheFileDecidesBeforeTheIndex) {
  testing::TestApp t;
  ItemFile item;
  item.kind = "bookmark";
  item.content = BODY;
  std::string id = t.add_item(item);
  // The file is gone while the index still has its row: the file read's error is answered.
  std::filesystem::remove(t.files.items() / (id + ".md"));
  auto gone = call_command(t.app, "summarize", {{"id", id}});
  ASSERT_FALSE(gone);
  // The expected text comes from read_item_file itself, so the test holds whatever wording the
  // system uses.
  EXPECT_EQ(gone.error(), read_item_file(t.root(), id).error());

  // A file with a summary answers it even though the index never saw the file.
  testing::write_item(t.files.items(), "20240101-000000-unindexed", "summary: [\"Only point\"]", BODY);
  auto unindexed = call_command(t.app, "summarize", {{"id", "20240101-000000-unindexed"}});
  ASSERT_TRUE(unindexed) << unindexed.error();
  EXPECT_EQ(unindexed->dump(), R"({"points":["Only point"],"ai":true})");
  // Without a summary the index row is needed.
  testing::write_item(t.files.items(), "20240101-000000-nosummary", "", BODY);
  auto unknown = call_command(t.app, "summarize", {{"id", "20240101-000000-nosummary"}});
  ASSERT_FALSE(unknown);
  // The file was read without trouble, so this is the database's error and not a file error.
  EXPECT_EQ(unknown.error(), "Query returned no rows");
}

TEST(SummarizeCommand, ArgumentAndIdErrors) {
  testing::TestApp t;
  auto missing = call_command(t.app, "summarize", nlohmann::json::object());
  ASSERT_FALSE(missing);
  // A search that may match at position 0 alone is a prefix test; the text after the prefix is
  // left open.
  EXPECT_EQ(missing.error().rfind("invalid args `id` for command `summarize`", 0), 0u) << missing.error();
  auto bad = call_command(t.app, "summarize", {{"id", "../escape"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid item id '../escape'");
}

}  // namespace
}  // namespace pebblenook
