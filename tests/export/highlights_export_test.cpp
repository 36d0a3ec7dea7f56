/*
 * Checks the export of quotes to Markdown from the inside out: first the functions for a file's
 * name and text with made-up input, then write_highlights on a test library, and last the
 * export_highlights command with queued dialog answers. The library tests add quotes, export them
 * under the state lock and then look at the folder on disk. The listing needs the folder to exist,
 * so it comes after an export.
 */
#include "export/highlights_export.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/command_call.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace pebblenook {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

constexpr int64_t DAY_MS = 86'400'000;
constexpr int64_t MARCH_7_2025 = 1'741'305'600'000;  // 2025-03-07 00:00:00 UTC

// Other characters become a single space between words, and the ends are trimmed. The limit of 80
// leaves spaces out: 40 a's and 40 b's stay, though they make 81 characters with their space.
// After 79 a's, "bb" would make 81 and is dropped, and so is the "c" behind it, which alone would
// have fitted. A single word of 81 letters leaves nothing, hence "Untitled".
TEST(HighlightFileName, KeepsLettersDigitsAndDashesWithinEightyCharacters) {
  struct Case {
    std::string title;
    std::string name;
  } cases[] = {
      {"Deep Work: Rules for Focused Success", "Deep Work Rules for Focused Success"},
      {"example.com", "example com"},
      {"  spaced   out  ", "spaced out"},
      {"Caf\xc3\xa9 \xe2\x80\x94 well-being 2", "Caf\xc3\xa9 well-being 2"},
      {"?!... ***", "Untitled"},
      {std::string(81, 'a'), "Untitled"},
      {std::string(40, 'a') + " " + std::string(40, 'b') + " c", std::string(40, 'a') + " " + std::string(40, 'b')},
      {std::string(79, 'a') + " bb c", std::string(79, 'a')},
  };
  for (const auto& c : cases) {
    // A new set for each case: with a shared one the second "Untitled" would come out as "Untitled
    // 2".
    std::set<std::string> used;
    EXPECT_EQ(highlight_file_name(c.title, used), c.name) << c.title;
  }
}

// Names are cut in bytes too: the file system refuses names over 255 bytes, and most scripts take
// two to four bytes a letter.
TEST(HighlightFileName, CutInBytesOnACharacterBoundary) {
  const std::string ga = "\xea\xb0\x80";  // one Hangul syllable, three bytes
  // Puts the separator between copies only: three syllables joined by " " take 3 * 3 + 2 = 11
  // bytes.
  auto repeat = [](const std::string& s, int n, const std::string& sep) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? sep : "") + s;
    return out;
  };
  // The limit is 200 bytes. A 51st one-syllable word would make 203, a 67th syllable in one word
  // 201, while 50 four-byte letters fill it exactly. The 66-syllable title (198 bytes) passes
  // unchanged.
  struct Case {
    std::string title;
    std::string name;
  } cases[] = {
      {repeat(ga, 80, " "), repeat(ga, 50, " ")},  // 50 words and their spaces: 199 bytes
      {repeat(ga, 70, ""), repeat(ga, 66, "")},    // one word of 210 bytes, cut inside it
      {repeat(ga, 66, ""), repeat(ga, 66, "")},
      {repeat("\xf0\xa0\x80\x80", 60, ""), repeat("\xf0\xa0\x80\x80", 50, "")},  // four-byte letters
  };
  for (const auto& c : cases) {
    std::set<std::string> used;
    const std::string name = highlight_file_name(c.title, used);
    EXPECT_EQ(name, c.name) << c.title.size();
    // Staying at 200 leaves room below 255 for a number and the ".md" ending.
    EXPECT_LE(name.size(), 200u);
  }
}

// The calls share one set, so their order matters. "TITLE" keeps its own case but finds "title"
// and "title 2" taken and gets 3. "Title 2" collides with the second name, and the number is added
// to the whole title: "Title 2 2".
TEST(HighlightFileName, NamesAreUniqueRegardlessOfLetterCase) {
  std::set<std::string> used;
  EXPECT_EQ(highlight_file_name("title", used), "title");
  EXPECT_EQ(highlight_file_name("title", used), "title 2");
  EXPECT_EQ(highlight_file_name("TITLE", used), "TITLE 3");
  EXPECT_EQ(highlight_file_name("Title 2", used), "Title 2 2");
}

TEST(HighlightFileText, HeaderQuoteLinesNotesAndDates) {
  // The empty line inside the content must become a bare ">" so that the quote stays one block.
  // Leading spaces of a line are kept, trailing ones go, and the note is trimmed at both ends.
  QuoteRow first{.url = "https://example.com/a",
                 .content = "first\n\n  second  ",
                 .note = " a thought \n",
                 .created_at = MARCH_7_2025};
  // Content of nothing but white space gives no quote block; only the date line remains.
  QuoteRow second{.content = "  \r\n ", .created_at = MARCH_7_2025 + 7 * DAY_MS};
  // One millisecond before midnight UTC, so the date is still 2025-03-14, the same as for the
  // second quote.
  QuoteRow third{.content = "crlf one\r\ncrlf two", .created_at = MARCH_7_2025 + 8 * DAY_MS - 1};
  // The title's quotation marks are escaped in the front matter, where it is a quoted string, but
  // not in the heading.
  EXPECT_EQ(highlight_file_text("Say \"hi\"", {first, second, third}),
            "---\n"
            "title: \"Say \\\"hi\\\"\"\n"
            "url: \"https://example.com/a\"\n"
            "tags: [highlights]\n"
            "---\n"
            "\n"
            "# Say \"hi\"\n"
            "\n"
            "> first\n"
            ">\n"
            ">   second\n"
            "\n"
            "**Note:** a thought\n"
            "\n"
            "*2025-03-07*\n"
            "\n"
            "\n"
            "*2025-03-14*\n"
            "\n"
            "> crlf one\n"
            "> crlf two\n"
            "\n"
            "*2025-03-14*\n"
            "\n");
}

TEST(HighlightFileText, AuthorLineOnlyForAShortDescriptionWithoutUrl) {
  // Returns the third line of the text, the one after "---" and the title. That line shows which
  // optional field was written, or "tags:" if none was.
  auto header_line = [](QuoteRow quote) {
    std::string text = highlight_file_text("T", {quote});
    size_t start = text.find('\n') + 1;
    start = text.find('\n', start) + 1;
    return text.substr(start, text.find('\n', start) - start);
  };
  // 119 characters still count as an author and 200 do not; the exact limit between them is not
  // pinned here. With a URL, the description is not used as author even when short.
  EXPECT_EQ(header_line({.description = "  Cal Newport  "}), "author: \"Cal Newport\"");
  EXPECT_EQ(header_line({.description = std::string(119, 'x')}), "author: \"" + std::string(119, 'x') + "\"");
  EXPECT_EQ(header_line({.description = std::string(200, 'x')}), "tags: [highlights]");
  EXPECT_EQ(header_line({.url = "https://a.example/", .description = "Someone"}), "url: \"https://a.example/\"");
}

struct HighlightsTest : ::testing::Test {
  testing::TestApp t;
  std::string folder() const { return (t.files.dir / "vault" / "highlights").string(); }
  // Adds one quote created at the given time. A failed ASSERT leaves only this helper, not the
  // test that called it.
  void quote(std::string url, std::string title, std::string content, int64_t at, std::string description = "") {
    ItemFile item{.kind = "quote",
                  .url = std::move(url),
                  .title = std::move(title),
                  .description = std::move(description),
                  .content = std::move(content)};
    item.created_at = at;
    ASSERT_FALSE(t.add_item(item).empty());
  }
  // The lock is released on return, so a test can add items or export again afterwards.
  Result<uint64_t> run() {
    auto locked = t.state.lock();
    return write_highlights(locked.library(), folder());
  }
  // Sorted because a directory is listed in no fixed order. The order is by byte: "TITLE 3.md"
  // comes before "Title 2.md", and "Title 2.md" before "Title.md", as a space sorts before a dot.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (auto& entry : fs::directory_iterator(folder())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Five quotes make three sources. The two with the same URL belong together although the title
// changed, and the older title names the file. Without a URL, titles are compared regardless of
// case. A page without a title goes by its host name.
TEST_F(HighlightsTest, GroupsQuotesIntoSourcesByUrlKeyOrTitle) {
  quote("https://example.com/post", "A post", "page quote one", MARCH_7_2025);
  quote("", "The Book", "book quote one", MARCH_7_2025 + DAY_MS, "Author Name");
  quote("https://example.com/post", "A post (renamed)", "page quote two", MARCH_7_2025 + 7 * DAY_MS);
  quote("", "the book", "book quote two", MARCH_7_2025 + 8 * DAY_MS);
  quote("https://news.example.org/x", "", "untitled page", MARCH_7_2025 + 9 * DAY_MS);
  t.add_item({.kind = "note", .title = "Not a quote", .content = "skip"});
  auto count = run();
  ASSERT_TRUE(count.ok()) << count.error();
  // Counts the files written, not the quotes; the note adds nothing.
  EXPECT_EQ(*count, 3u);
  EXPECT_EQ(files(), (std::vector<std::string>{"A post.md", "The Book.md", "news example org.md"}));
  std::string page = read_file(fs::path(folder()) / "A post.md");
  EXPECT_LT(page.find("> page quote one"), page.find("> page quote two"));
  EXPECT_NE(page.find("*2025-03-07*"), std::string::npos);
  EXPECT_NE(page.find("*2025-03-14*"), std::string::npos);
  std::string book = read_file(fs::path(folder()) / "The Book.md");
  // rfind with position 0 tests the start of the text. The author comes from the first book quote,
  // as the second has no description.
  EXPECT_EQ(book.rfind("---\ntitle: \"The Book\"\nauthor: \"Author Name\"\n", 0), 0u) << book;
  EXPECT_NE(book.find("> book quote two"), std::string::npos);
  // The title in the file keeps the dots that the file name loses.
  EXPECT_NE(read_file(fs::path(folder()) / "news example org.md").find("title: \"news.example.org\""),
            std::string::npos);
}

// Numbers follow the age of the sources: the oldest gets the plain name, and "TITLE" becomes 3
// since case does not tell names apart.
TEST_F(HighlightsTest, SameTitlesGetNumberedNamesAndASecondRunOverwrites) {
  quote("https://a.example/1", "Title", "one", MARCH_7_2025);
  quote("https://a.example/2", "Title", "two", MARCH_7_2025 + DAY_MS);
  quote("https://a.example/3", "TITLE", "three", MARCH_7_2025 + 2 * DAY_MS);
  ASSERT_TRUE(run().ok());
  EXPECT_EQ(files(), (std::vector<std::string>{"TITLE 3.md", "Title 2.md", "Title.md"}));
  // A file an earlier export wrote is written again, also after the user edited its quotes.
  std::string edited = read_file(fs::path(folder()) / "Title 2.md");
  edited.replace(edited.find("> two"), 5, "> my edit");
  testing::write_file(fs::path(folder()) / "Title 2.md", edited);
  testing::write_file(fs::path(folder()) / "Other.md", "someone else's");
  // The second run must reuse the three names instead of going on to 4, and must leave the
  // unrelated file alone.
  ASSERT_EQ(*run(), 3u);
  EXPECT_EQ(files(), (std::vector<std::string>{"Other.md", "TITLE 3.md", "Title 2.md", "Title.md"}));
  EXPECT_NE(read_file(fs::path(folder()) / "Title.md").find("> one"), std::string::npos);
  // The user's edit is gone: the file is written afresh from the library.
  EXPECT_NE(read_file(fs::path(folder()) / "Title 2.md").find("> two"), std::string::npos);
  EXPECT_EQ(read_file(fs::path(folder()) / "Other.md"), "someone else's");
}

// When a user's file holds the wanted name, the export moves on to the next number and leaves that
// file as it is.
TEST_F(HighlightsTest, AFileTheUserWroteIsNeverOverwritten) {
  quote("", "Clean Architecture", "a quote", MARCH_7_2025);
  fs::create_directories(folder());
  const std::string own = "# Clean Architecture\n\nMy own notes on the book.\n";
  testing::write_file(fs::path(folder()) / "Clean Architecture.md", own);
  // Front matter alone does not make a file ours: only the shape this export writes does.
  const std::string lookalike = "---\ntitle: \"Deep Work\"\ntags: [books]\n---\n\nmine\n";
  quote("", "Deep Work", "another quote", MARCH_7_2025 + DAY_MS);
  testing::write_file(fs::path(folder()) / "Deep Work.md", lookalike);
  // The first round finds only the user's files; the second also finds the export's own "2" files
  // and has to recognise them.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(*run(), 2u);
    EXPECT_EQ(read_file(fs::path(folder()) / "Clean Architecture.md"), own);
    EXPECT_EQ(read_file(fs::path(folder()) / "Deep Work.md"), lookalike);
    // The second run writes the same next names again, no third file.
    EXPECT_EQ(files(), (std::vector<std::string>{"Clean Architecture 2.md", "Clean Architecture.md", "Deep Work 2.md",
                                                 "Deep Work.md"}));
    EXPECT_NE(read_file(fs::path(folder()) / "Clean Architecture 2.md").find("> a quote"), std::string::npos);
  }
}

TEST_F(HighlightsTest, ALongTitleInAnyScriptGivesAFileNameTheSystemTakes) {
  std::string korean;  // 60 words of two syllables: 119 characters with spaces, 419 bytes
  for (int i = 0; i < 60; ++i) korean += i ? " \xec\x9d\xb4\xec\xa0\x9c" : "\xec\x9d\xb4\xec\xa0\x9c";
  quote("", korean, "a quote", MARCH_7_2025);
  auto count = run();
  ASSERT_TRUE(count.ok()) << count.error();
  ASSERT_EQ(files().size(), 1u);
  // 200 bytes for the name and three for ".md".
  EXPECT_LE(files()[0].size(), 203u);
}

TEST_F(HighlightsTest, NoQuotesWritesNothing) {
  auto count = run();
  ASSERT_TRUE(count.ok()) << count.error();
  EXPECT_EQ(*count, 0u);
  // Listing a missing folder would throw, so an export without quotes must still create it.
  EXPECT_TRUE(files().empty());
}

// Takes the command through its three ends: a cancelled dialog answers null and is no error, a
// chosen folder gives the count and the folder, and a folder that cannot be made gives an error.
TEST_F(HighlightsTest, CommandAsksForAFolderAndAnswersCountAndFolder) {
  quote("https://a.example/1", "Title", "one", MARCH_7_2025);
  t.shell.queue_dialog_answer(std::nullopt);
  auto cancelled = testing::call_command(t.app, "export_highlights");
  ASSERT_TRUE(cancelled.ok()) << cancelled.error();
  EXPECT_TRUE(cancelled->is_null());
  EXPECT_EQ(t.shell.last_dialog().title, "Choose a folder for your highlights (for example your Obsidian vault)");

  t.shell.queue_dialog_answer(folder());
  auto answer = testing::call_command(t.app, "export_highlights");
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->dump(), nlohmann::ordered_json::array({1, folder()}).dump());
  EXPECT_EQ(files(), std::vector<std::string>{"Title.md"});

  // A plain file stands where a parent folder is needed, so "blocked/x" cannot be created.
  testing::write_file(t.files.dir / "vault" / "blocked", "a file where the folder should be");
  t.shell.queue_dialog_answer((t.files.dir / "vault" / "blocked" / "x").string());
  auto failed = testing::call_command(t.app, "export_highlights");
  ASSERT_FALSE(failed.ok());
  // Checks only that the system's error text is passed on, not which error it is.
  EXPECT_NE(failed.error().find(" (os error "), std::string::npos) << failed.error();
}

}  // namespace
}  // namespace pebblenook
