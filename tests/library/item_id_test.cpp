/*
 * Checks how an item gets its id and its file, from the slug of a title to a Markdown file in
 * items/ with a row in the index. Two ways in are covered: create_item_file does everything in one
 * call, while PreparedItemFile writes a hidden temporary file first and picks the id only when it
 * is published. The fixtures open a real library in a temporary directory, so results are read
 * back from disk and from the database. Races and failures are staged through the file fault hook,
 * which is global and has to be cleared after use.
 */
#include "library/item_id.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "core/files.h"
#include "library/library.h"
#include "support/temp_dir.h"

namespace pebblenook {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The odd 500 ms are dropped on the way: ids made from this value end their time part in 140709,
// and the created line ends in 14:07:09Z.
constexpr int64_t MARCH_5_2024_14_07_09_500 = 1709647629500;

// A run of characters other than ASCII letters and digits becomes one hyphen, with none kept at
// either end, so "Café crème" gives caf-cr-me and a purely Cyrillic title gives nothing. The
// result is cut at 40 characters: 38 letters, a hyphen and "b" just fit, and "cd" is lost.
TEST(ItemId, Slugify) {
  struct Case {
    std::string text;
    std::string slug;
  } cases[] = {
      {"Hello, World! 2024", "hello-world-2024"},
      {"--- a  ...  b ---", "a-b"},
      {"snake_case_name", "snake-case-name"},
      {"Привет мир", ""},
      {"Café crème", "caf-cr-me"},
      {"日本語 title", "title"},
      {"", ""},
      {std::string(100, 'x'), std::string(40, 'x')},
      {std::string(39, 'a') + " b", std::string(39, 'a')},  // a hyphen at the cut goes
      {std::string(38, 'a') + " bcd", std::string(38, 'a') + "-b"},
  };
  for (const auto& c : cases) EXPECT_EQ(slugify(c.text), c.slug) << c.text;
}

TEST(ItemId, TrashFilePath) {
  EXPECT_EQ(*trash_file_path("/lib", "20240305-140709-a"), "/lib/trash/20240305-140709-a.md");
  // An empty id, two dots even inside a name, either slash, a colon and a control character are
  // refused before a path is built, and the error repeats the id as it was given.
  for (const char* id : {"", "..", "a..b", "a/b", "a\\b", "c:d", "a\tb"})
    EXPECT_EQ(trash_file_path("/lib", id).error(), std::string("invalid item id '") + id + "'") << id;
}

class CreateItemFile : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_library((dir / "library").string(), (dir / "data").string());
    ASSERT_TRUE(opened) << opened.error();
    library.emplace(std::move(*opened));
  }

  // Returns an empty string after a failure, which is recorded without ending the test, because
  // the fatal ASSERT macros cannot be used in a function that returns a value.
  std::string create(const ItemFile& item) {
    auto id = create_item_file(*library, item);
    EXPECT_TRUE(id) << id.error();
    return id ? *id : std::string();
  }

  std::string item_text(const std::string& id) { return read_file(dir / "library" / "items" / (id + ".md")); }

  int64_t indexed_count(const std::string& id) {
    auto stmt = library->db.prepare("SELECT count(*) FROM items WHERE id = ?1");
    EXPECT_TRUE(stmt) << stmt.error();
    stmt->bind(1, id);
    // A count gives one row even when nothing matches, so the step has to report a row before the
    // column is read.
    EXPECT_TRUE(*stmt->step());
    return stmt->column_int(0);
  }

  // Declared before the library so that it is destroyed after it: the database is closed while its
  // directory object still exists.
  TempDir dir;
  std::optional<Library> library;
};

// With the default time the id starts with 20240305-140709-, so tests that pass only a title can
// spell out the whole id.
ItemFile titled(std::string title, int64_t created_at = MARCH_5_2024_14_07_09_500) {
  ItemFile item;
  item.kind = "bookmark";
  item.url = "https://example.com/";
  item.title = std::move(title);
  item.created_at = created_at;
  return item;
}

TEST_F(CreateItemFile, IdFromUtcTimeAndTitleAndFileWrittenAndIndexed) {
  const ItemFile item = titled("Hello, World!");
  const std::string id = create(item);
  EXPECT_EQ(id, "20240305-140709-hello-world");
  const std::string text = item_text(id);
  EXPECT_NE(text.find("\ncreated: 2024-03-05T14:07:09Z\n"), std::string::npos) << text;
  EXPECT_EQ(text, render_item_markdown(item));
  EXPECT_EQ(indexed_count(id), 1);
  EXPECT_EQ(item.created_at, MARCH_5_2024_14_07_09_500);  // the caller's record is untouched
}

TEST_F(CreateItemFile, TakenNamesGetCountedSuffixesAlsoForTrash) {
  EXPECT_EQ(create(titled("Same")), "20240305-140709-same");
  EXPECT_EQ(create(titled("Same")), "20240305-140709-same-2");
  EXPECT_EQ(create(titled("Same")), "20240305-140709-same-3");

  // A name held only in trash/ is taken too, and so is a folder standing in items/.
  write_file(dir / "library" / "trash" / "20240305-140709-other.md", "trashed");
  std::filesystem::create_directories(dir / "library" / "items" / "20240305-140709-other-2.md");
  // The plain name is held by the trashed file and the -2 name by the folder, so the count runs on
  // to 3.
  EXPECT_EQ(create(titled("Other")), "20240305-140709-other-3");
  EXPECT_EQ(read_file(dir / "library" / "trash" / "20240305-140709-other.md"), "trashed");
}

// Times before 1970 become the epoch, and times past the year 9999 become its last second.
// 253402300800000 is the first millisecond of the year 10000, so it lands on the same second as
// INT64_MAX and, with the same title, needs the suffix -2.
TEST_F(CreateItemFile, CreatedTimeIsClampedIntoTheIdAndTheFile) {
  struct Case {
    int64_t created_at;
    const char* id;
    const char* created_line;
  } cases[] = {
      {-5, "19700101-000000-early", "created: 1970-01-01T00:00:00Z"},
      {INT64_MAX, "99991231-235959-late", "created: 9999-12-31T23:59:59Z"},
      {253402300800000, "99991231-235959-late-2", "created: 9999-12-31T23:59:59Z"},
  };
  const char* titles[] = {"early", "late", "late"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string id = create(titled(titles[i], cases[i].created_at));
    EXPECT_EQ(id, cases[i].id);
    EXPECT_NE(item_text(id).find(cases[i].created_line), std::string::npos) << id;
  }
}

TEST_F(CreateItemFile, SlugFallsBackToContentThenKindThenNothing) {
  struct Case {
    const char* title;
    const char* content;
    const char* kind;
    const char* id;
  } cases[] = {
      {"Привет", "Body words here", "note", "20240305-140709-body-words-here"},
      {"", "", "quote", "20240305-140709-quote"},
      {"", "", "pdf", "20240305-140709-pdf"},
      {"…", "—", "", "20240305-140709-"},
      {"!!!", "", "", "20240305-140709--2"},
  };
  // The cases share one library, so their order matters: the last two both end up with an empty
  // slug, the first of them takes the id that ends in a bare hyphen, and the next one adds -2 to
  // it.
  for (const auto& c : cases) {
    ItemFile item;
    item.title = c.title;
    item.content = c.content;
    item.kind = c.kind;
    item.created_at = MARCH_5_2024_14_07_09_500;
    EXPECT_EQ(create(item), c.id) << c.title << "|" << c.content << "|" << c.kind;
  }
}

TEST_F(CreateItemFile, WriteErrorIsPassedOnAndNothingIndexed) {
  // A file where items/ should be: the write fails with the system's text.
  std::filesystem::remove_all(dir / "library" / "items");
  write_file(dir / "library" / "items", "not a folder");
  auto id = create_item_file(*library, titled("x"));
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error(), "Not a directory (os error 20)");
  EXPECT_EQ(indexed_count("20240305-140709-x"), 0);
}

// A sync client puts a file under the chosen name between the look for a free name and the
// publication of the new file: that file stays as it is and the new item takes the next name.
std::string planted_path;
// Acts on the first rename only, since the path is cleared after use. The retry under the next
// name then goes through undisturbed, and returning 0 lets the step itself proceed.
int plant_file_before_publishing(FileStep step) {
  if (step == FileStep::rename && !planted_path.empty()) {
    write_file(planted_path, "a sync client's file");
    planted_path.clear();
  }
  return 0;
}

TEST_F(CreateItemFile, AFileAppearingUnderTheChosenNameIsNeverReplaced) {
  planted_path = (dir / "library" / "items" / "20240305-140709-race.md").string();
  set_file_fault_hook(plant_file_before_publishing);
  auto id = create_item_file(*library, titled("Race"));
  // Cleared before the first ASSERT, which would leave the test on failure and keep the hook in
  // place for later tests.
  set_file_fault_hook(nullptr);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, "20240305-140709-race-2");
  EXPECT_EQ(read_file(dir / "library" / "items" / "20240305-140709-race.md"), "a sync client's file");
  EXPECT_EQ(item_text(*id), render_item_markdown(titled("Race")));
  // The planted file gets no row from this call; only the new item is indexed, under the id it
  // finally took.
  EXPECT_EQ(indexed_count("20240305-140709-race"), 0);
  EXPECT_EQ(indexed_count(*id), 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "library" / "items" / "20240305-140709-race.md.tmp"));
}

// A new item's file written before the lock and published under it.
class PreparedItem : public CreateItemFile {
 protected:
  std::filesystem::path items() { return dir / "library" / "items"; }
  // Every name in items/, hidden ones included.
  std::vector<std::string> names_in_items() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(items())) names.push_back(entry.path().filename());
    // Directory order is unspecified, so the names are sorted to compare them with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }
  PreparedItemFile prepare(const ItemFile& item) {
    auto prepared = PreparedItemFile::write(library->root, item);
    EXPECT_TRUE(prepared) << prepared.error();
    return std::move(*prepared);
  }
};

TEST_F(PreparedItem, IsHiddenUntilPublishedThenTakesTheNextFreeIdAndIsIndexed) {
  auto first = prepare(titled("Hello, World!"));
  auto second = prepare(titled("Hello, World!"));
  // Written and synced, but under no item's name and in no index row yet.
  ASSERT_EQ(names_in_items().size(), 2u);
  for (const auto& name : names_in_items()) EXPECT_TRUE(name.starts_with(".new-") && name.ends_with(".tmp")) << name;

  // The id is chosen at publication and not at preparation: the second item is published first and
  // gets the plain name, the created one gets -2, and the first is left with -3.
  EXPECT_EQ(*second.publish(*library), "20240305-140709-hello-world");
  EXPECT_EQ(create(titled("Hello, World!")), "20240305-140709-hello-world-2");
  auto id = first.publish(*library);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, "20240305-140709-hello-world-3");
  first.sync();
  EXPECT_EQ(item_text(*id), render_item_markdown(titled("Hello, World!")));
  EXPECT_EQ(indexed_count(*id), 1);
  // In byte order a hyphen comes before a dot, so the suffixed names sort ahead of the plain one.
  EXPECT_EQ(names_in_items(),
            (std::vector<std::string>{"20240305-140709-hello-world-2.md", "20240305-140709-hello-world-3.md",
                                      "20240305-140709-hello-world.md"}));
  EXPECT_FALSE(first.publish(*library));  // once only
}

TEST_F(PreparedItem, ClampsTheCreatedTimeLikeANewItem) {
  auto prepared = prepare(titled("late", INT64_MAX));
  auto id = prepared.publish(*library);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, "99991231-235959-late");
  // The file was written before the id was chosen, so both steps have to clamp the time to the
  // same second.
  EXPECT_NE(item_text(*id).find("created: 9999-12-31T23:59:59Z"), std::string::npos);
}

// The file steps seen, and the one (counted from 1) that fails; 0 fails none.
std::vector<FileStep> prepared_steps;
size_t failing_prepared_step = 0;
// The step is recorded before the comparison, so the count is at least 1 and a setting of 0
// matches nothing. EIO is the error 5 that the test expects in the text.
int fail_prepared_step(FileStep step) {
  prepared_steps.push_back(step);
  return prepared_steps.size() == failing_prepared_step ? EIO : 0;
}

TEST_F(PreparedItem, AFailureAtAnyStepLeavesNoFileAndNoRow) {
  // open, write, sync, close of the temporary file, then the move under the lock.
  for (size_t failing = 1; failing <= 5; ++failing) {
    prepared_steps.clear();
    failing_prepared_step = failing;
    set_file_fault_hook(fail_prepared_step);
    {
      // Rounds 1 to 4 fail in write and round 5 in publish. The inner scope destroys the prepared
      // item before the folder is checked, so its temporary file has to be gone by then.
      auto prepared = PreparedItemFile::write(library->root, titled("Crash"));
      if (prepared) {
        auto id = prepared->publish(*library);
        ASSERT_FALSE(id) << failing;
        EXPECT_EQ(id.error(), "Input/output error (os error 5)");
      } else {
        EXPECT_EQ(prepared.error(), "Input/output error (os error 5)");
      }
    }
    set_file_fault_hook(nullptr);
    // Equal counts show that the work stopped at the failed step and tried no later one.
    EXPECT_EQ(prepared_steps.size(), failing);
    EXPECT_EQ(names_in_items(), std::vector<std::string>{}) << failing;
    EXPECT_EQ(*library->db.query_int("SELECT count(*) FROM items"), 0) << failing;
  }
  EXPECT_EQ(prepared_steps.back(), FileStep::rename);
}

TEST_F(PreparedItem, NotPublishedIsRemovedAndAnotherLibraryIsRefused) {
  {
    auto dropped = prepare(titled("Dropped"));  // a duplicate after all, say
  }
  EXPECT_EQ(names_in_items(), std::vector<std::string>{});

  auto prepared = prepare(titled("Elsewhere"));
  auto other = open_library((dir / "other").string(), (dir / "other-data").string());
  ASSERT_TRUE(other) << other.error();
  // The refusal does not use up the prepared item: it can still be published into its own library
  // below.
  EXPECT_FALSE(prepared.publish(*other));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "other" / "items"));
  EXPECT_EQ(*prepared.publish(*library), "20240305-140709-elsewhere");
}

TEST_F(PreparedItem, ATemporaryFileTakenByTheLeftoverCleanUpIsWrittenUnderTheLockInstead) {
  auto prepared = prepare(titled("Swept"));
  for (const auto& name : names_in_items()) {
    EXPECT_TRUE(name.ends_with(".md.tmp")) << name;  // what the start's clean-up of crash leftovers removes
    std::filesystem::remove(items() / name);
  }
  // There is no temporary file left to move, so the text has to come from what the prepared item
  // still holds. The id is the plain one, as with an undisturbed publication.
  auto id = prepared.publish(*library);
  ASSERT_TRUE(id) << id.error();
  prepared.sync();
  EXPECT_EQ(item_text(*id), render_item_markdown(titled("Swept")));
  EXPECT_EQ(indexed_count(*id), 1);
  EXPECT_EQ(names_in_items(), std::vector<std::string>{"20240305-140709-swept.md"});
}

TEST_F(PreparedItem, AFileAppearingUnderTheChosenNameIsNeverReplaced) {
  auto prepared = prepare(titled("Race"));
  planted_path = (items() / "20240305-140709-race.md").string();
  set_file_fault_hook(plant_file_before_publishing);
  auto id = prepared.publish(*library);
  set_file_fault_hook(nullptr);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, "20240305-140709-race-2");
  EXPECT_EQ(read_file(items() / "20240305-140709-race.md"), "a sync client's file");
  EXPECT_EQ(item_text(*id), render_item_markdown(titled("Race")));
  EXPECT_EQ(indexed_count(*id), 1);
  // The two names are the planted file and the published item, so the temporary file is gone
  // although its first move was turned down.
  EXPECT_EQ(names_in_items().size(), 2u);
}

}  // namespace
}  // namespace pebblenook
