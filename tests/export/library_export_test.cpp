/*
 * Checks the export of the whole library: first the HTML escaping alone, then write_export in both
 * formats, and last the export_library command with queued dialog answers. Exports go to one path
 * in the test's temporary folder, and the tests read that file back. HTML is compared as a whole
 * text; JSON is parsed and compared with the items loaded from the library.
 */
#include "export/library_export.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/command_call.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace pebblenook {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

// What a bookmark file starts with even when it has no entries; the tests add the entries and the
// closing line.
constexpr const char* HEADER =
    "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
    "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
    "<TITLE>pebblenook</TITLE>\n"
    "<H1>pebblenook</H1>\n"
    "<DL><p>\n";

// The order matters: were "<" replaced first, the "&" of its "&lt;" would be escaped again. Text
// that already reads "&lt;" does become "&amp;lt;", so it shows as typed. Apostrophes and
// non-ASCII bytes stay as they are.
TEST(EscapeHtml, ReplacesTheFourCharactersAmpersandFirst) {
  EXPECT_EQ(escape_html("Salt & pepper <3"), "Salt &amp; pepper &lt;3");
  EXPECT_EQ(escape_html("&lt;b&gt; \"q\" it's"), "&amp;lt;b&amp;gt; &quot;q&quot; it's");
  EXPECT_EQ(escape_html("caf\xc3\xa9"), "caf\xc3\xa9");
}

struct LibraryExportTest : ::testing::Test {
  testing::TestApp t;
  std::string out() const { return (t.files.dir / "export.out").string(); }
  // Holds the state lock for the export only, so a test can lock the state itself afterwards.
  Result<uint64_t> export_as(std::string_view format) {
    auto locked = t.state.lock();
    return write_export(locked.library(), out(), format);
  }
};

TEST_F(LibraryExportTest, EmptyLibraryInBothFormats) {
  auto html = export_as("html");
  ASSERT_TRUE(html.ok()) << html.error();
  EXPECT_EQ(*html, 0u);
  EXPECT_EQ(read_file(out()), std::string(HEADER) + "</DL><p>\n");
  // Writes to the same path as the HTML before it, so the old content must be replaced, not added
  // to.
  auto json = export_as("json");
  ASSERT_TRUE(json.ok()) << json.error();
  EXPECT_EQ(*json, 0u);
  EXPECT_EQ(read_file(out()), "[]");
}

// The items are added oldest first, so the order in the file cannot come from the order of adding.
// Times are cut to whole seconds: 1700000000999 ms gives 1700000000. The tags "read later" are
// joined with a comma.
TEST_F(LibraryExportTest, BookmarkFileListsItemsWithAUrlNewestFirst) {
  t.add_item({.kind = "bookmark",
              .url = "https://a.example/",
              .title = "Salt & pepper <3",
              .tags = "read later",
              .created_at = 1'700'000'000'999});
  t.add_item({.kind = "note", .title = "No address", .content = "body", .created_at = 1'700'000'100'000});
  // Has no title, so its URL serves as the link text. The note goes into the description with its
  // line break.
  t.add_item({.kind = "quote",
              .url = "https://b.example/?q=\"x\"",
              .content = "quoted",
              .note = "line one\nline two",
              .created_at = 1'700'000'200'000});
  // At this level each format other than "json" gives HTML; the command is what refuses unknown
  // names.
  auto count = export_as("anything but json");
  ASSERT_TRUE(count.ok()) << count.error();
  EXPECT_EQ(*count, 2u);
  EXPECT_EQ(
      read_file(out()),
      std::string(HEADER) +
          "<DT><A HREF=\"https://b.example/?q=&quot;x&quot;\" ADD_DATE=\"1700000200\" TAGS=\"\">"
          "https://b.example/?q=&quot;x&quot;</A>\n"
          "<DD>line one\nline two\n"
          "<DT><A HREF=\"https://a.example/\" ADD_DATE=\"1700000000\" TAGS=\"read,later\">Salt &amp; pepper &lt;3</A>\n"
          "</DL><p>\n");
}

TEST_F(LibraryExportTest, JsonHoldsEveryItemInFullPrettyPrinted) {
  std::string note_id =
      t.add_item({.kind = "note", .title = "A note", .content = "the whole body", .created_at = 1'700'000'000'000});
  std::string mark_id =
      t.add_item({.kind = "bookmark", .url = "https://a.example/", .title = "Mark", .created_at = 1'700'000'500'000});
  auto count = export_as("json");
  ASSERT_TRUE(count.ok()) << count.error();
  EXPECT_EQ(*count, 2u);
  std::string text = read_file(out());
  // Pins the two-space indent and "id" as the first key, which parsing alone would not show.
  EXPECT_EQ(text.rfind("[\n  {\n    \"id\": ", 0), 0u) << text.substr(0, 40);
  EXPECT_EQ(text.back(), ']');
  auto parsed = nlohmann::ordered_json::parse(text);
  ASSERT_EQ(parsed.size(), 2u);
  // Taken after export_as, which locks the same state itself.
  auto locked = t.state.lock();
  // The bookmark was created later, so it comes first here too.
  EXPECT_EQ(parsed[0], item_to_json(*load_item_full(locked.library(), mark_id)));
  EXPECT_EQ(parsed[1], item_to_json(*load_item_full(locked.library(), note_id)));
  EXPECT_EQ(parsed[1]["content"], "the whole body");
}

TEST_F(LibraryExportTest, UnwritableTargetGivesTheSystemText) {
  // A directory at the target path makes opening it for writing fail.
  fs::create_directories(out());
  auto count = export_as("html");
  ASSERT_FALSE(count.ok());
  EXPECT_EQ(count.error(), "Is a directory (os error 21)");
}

TEST_F(LibraryExportTest, CommandAsksForATargetAndAnswersTheCount) {
  t.add_item({.kind = "bookmark", .url = "https://a.example/", .title = "Mark"});
  // Format names are case-sensitive, and a wrong one is refused before a dialog opens, hence no
  // shell calls.
  auto refused = testing::call_command(t.app, "export_library", {{"format", "HTML"}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "unknown export format 'HTML'");
  EXPECT_TRUE(t.shell.calls().empty());

  t.shell.queue_dialog_answer(std::nullopt);
  auto cancelled = testing::call_command(t.app, "export_library", {{"format", "html"}});
  ASSERT_TRUE(cancelled.ok()) << cancelled.error();
  EXPECT_TRUE(cancelled->is_null());
  // The date in the suggested name is a fixed one, so the test app must not run on the real clock.
  EXPECT_EQ(t.shell.last_dialog().default_name, "pebblenook-2023-11-14.html");
  ASSERT_EQ(t.shell.last_dialog().filters.size(), 1u);
  EXPECT_EQ(t.shell.last_dialog().filters[0].name, "Bookmarks (HTML)");
  EXPECT_EQ(t.shell.last_dialog().filters[0].extensions, std::vector<std::string>{"html"});

  t.shell.queue_dialog_answer(out());
  auto written = testing::call_command(t.app, "export_library", {{"format", "json"}});
  ASSERT_TRUE(written.ok()) << written.error();
  // The answer is the bare count, without the chosen path.
  EXPECT_EQ(*written, 1);
  EXPECT_EQ(t.shell.last_dialog().default_name, "pebblenook-2023-11-14.json");
  EXPECT_EQ(t.shell.last_dialog().filters[0].name, "JSON");
  EXPECT_EQ(nlohmann::json::parse(read_file(out())).size(), 1u);
}

}  // namespace
}  // namespace pebblenook
