/*
 * Checks how a capture becomes an item file: new items get trimmed, normalised fields, a second
 * bookmark of the same page is folded into the first, and the JSON forms of a capture are parsed
 * or refused. The fixture runs the merge on a real library under the app's lock, then reads the
 * item back from disk, so the assertions see what was stored. Pictures are real files in assets/,
 * because one check is that a spare one gets deleted.
 */
#include "library/save_item.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "library/item.h"
#include "markdown/item_file.h"
#include "support/pictures.h"
#include "support/test_app.h"

namespace pebblenook {
namespace {

namespace fs = std::filesystem;

// Every seventh gap is U+3000, the ideographic space, so the count is right only if the word
// counter splits there too. words(200) has 28 such gaps; taken as ordinary characters they would
// leave 172 words, below the 200 at which a bookmark becomes unread.
std::string words(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? (i % 7 ? " " : "\u3000") : "") + std::string("w");
  return out;
}

struct MergeTest : ::testing::Test {
  testing::TestApp t;

  Result<SaveOutcome> merge(const CaptureRequest& request, std::optional<StoredPicture> picture = std::nullopt) {
    auto locked = t.state.lock();
    return merge_duplicate(locked.library(), request, picture, 1'710'000'000'000);
  }
  ItemFile file(const std::string& id) { return *read_item_file(t.root(), id); }
  StoredPicture picture(const char* name) {
    testing::write_file(fs::path(t.root()) / "assets" / name, "bytes");
    return {name, {"#112233"}};
  }
};

TEST_F(MergeTest, NewItemFields) {
  CaptureRequest r;
  r.kind = "bookmark";
  r.url = "  https://example.com/a ";
  r.title = " Title ";
  r.tags = "#One, two one";
  r.content = words(200);
  auto saved = merge(r, picture("1.png"));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_FALSE(saved->duplicate);
  ItemFile f = file(saved->id);
  EXPECT_EQ(f.url, "https://example.com/a");
  EXPECT_EQ(f.title, "Title");
  EXPECT_EQ(f.tags, "one two");
  EXPECT_EQ(f.status, "unread");
  EXPECT_EQ(f.image_file, "1.png");
  EXPECT_EQ(f.colors, std::vector<std::string>{"#112233"});
  EXPECT_EQ(f.created_at, 1'710'000'000'000);

  // The address must differ from the one above, or this save would merge into a bookmark that is
  // already unread.
  r.url = "https://example.com/b";
  r.content = words(199);
  EXPECT_EQ(file(merge(r)->id).status, "");
  CaptureRequest quote = r;
  quote.kind = "quote";
  // Length alone does not make an item unread: a quote of 5000 words keeps an empty status.
  quote.content = words(5000);
  EXPECT_EQ(file(merge(quote)->id).status, "");
}

TEST_F(MergeTest, DuplicateBookmarkMergesFieldByField) {
  CaptureRequest r;
  r.kind = "bookmark";
  r.url = "https://example.com/page";
  r.title = "First";
  r.tags = "a b";
  r.note = "first note";
  auto first = merge(r);
  ASSERT_TRUE(first);

  CaptureRequest again;
  again.kind = "bookmark";
  // The extra query parameter does not stop the match. The title already set stays, while the
  // empty description and picture fields are filled.
  again.url = "https://example.com/page?utm_medium=x";
  again.title = "Other title";
  again.description = " filled ";
  again.tags = "b c";
  again.note = "second";
  again.content = words(250);
  again.image_url = " https://img.example/1.png ";
  auto merged = merge(again, picture("2.png"));
  ASSERT_TRUE(merged) << merged.error();
  EXPECT_EQ(merged->id, first->id);
  EXPECT_TRUE(merged->duplicate);
  ItemFile f = file(first->id);
  EXPECT_EQ(f.title, "First");
  EXPECT_EQ(f.description, "filled");
  EXPECT_EQ(f.tags, "a b c");
  EXPECT_EQ(f.note, "first note\n\nsecond");
  EXPECT_EQ(f.status, "unread");
  EXPECT_EQ(f.image_file, "2.png");
  EXPECT_EQ(f.image_url, "https://img.example/1.png");

  // The same note again, or blank, changes nothing; a second picture is deleted, not taken.
  again.note = "second";
  ASSERT_TRUE(merge(again, picture("3.png")));
  again.note = "   ";
  ASSERT_TRUE(merge(again));
  EXPECT_EQ(file(first->id).note, "first note\n\nsecond");
  EXPECT_EQ(file(first->id).image_file, "2.png");
  EXPECT_FALSE(fs::exists(fs::path(t.root()) / "assets" / "3.png"));

  CaptureRequest quote = r;
  quote.kind = "quote";
  EXPECT_NE(merge(quote)->id, merge(quote)->id);  // only bookmarks merge
}

TEST(NewItemFromJson, ObjectsArraysAndRefusals) {
  auto object = new_item_from_json({{"kind", "note"}, {"content", "x"}, {"unknown", 5}});
  ASSERT_TRUE(object);
  EXPECT_EQ(object->kind, "note");
  EXPECT_EQ(object->content, "x");
  // An array is read by position: its third entry lands in title.
  auto array = new_item_from_json(nlohmann::json::array({"quote", "https://a", "t"}));
  ASSERT_TRUE(array);
  EXPECT_EQ(array->title, "t");
  EXPECT_FALSE(new_item_from_json({{"title", nullptr}}));
  EXPECT_FALSE(new_item_from_json(nlohmann::json::array({"", "", "", "", "", "", "", "", "", "ten"})));
  EXPECT_FALSE(new_item_from_json("text"));
}

}  // namespace
}  // namespace pebblenook
