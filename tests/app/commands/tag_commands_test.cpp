#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "library/index_sync.h"
#include "markdown/item_file.h"
#include "search/spaces.h"
#include "support/command_call.h"
#include "support/test_app.h"

namespace pebblenook {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::call_command;
using testing::read_file;
using testing::write_file;
using testing::write_item;

struct TagCommandsTest : ::testing::Test {
  testing::TestApp t;
  std::atomic<int> jobs_started{0};

  TagCommandsTest() {
    for (JobId id : {JobId::SemanticIndex, JobId::Caption, JobId::SiteIcons, JobId::Colors})
      t.jobs.install(id, [this](App&) { ++jobs_started; });
  }
  ~TagCommandsTest() override { t.jobs.wait_idle(); }

  fs::path file(const std::string& id) const { return t.files.items() / (id + ".md"); }
  void put(const std::string& id, const std::string& front_matter) {
    write_item(t.files.items(), id, front_matter);
    auto locked = t.state.lock();
    auto listing = scan_item_files(t.files.items().string());
    ASSERT_TRUE(listing);
    ASSERT_TRUE(sync_index_with_files(locked.library(), *listing));
  }
  // Each command's job starts are let run out before the next command: a start that finds its
  // job still running only asks for one more run, so two quick commands could make one run.
  std::string answer(const std::string& command, const json& args = json::object()) {
    auto r = call_command(t.app, command, args);
    t.jobs.wait_idle();
    return r ? r->dump() : "error: " + r.error();
  }
  std::string field(const std::string& id, const std::string& key) {
    auto item = call_command(t.app, "get_item", {{"id", id}});
    return item ? (*item)[key].dump() : item.error();
  }
  void save_space(const std::string& id, const std::string& tag) {
    Space s;
    s.id = id;
    s.name = id;
    s.filter.tag = tag;
    auto locked = t.state.lock();
    auto spaces = load_spaces(locked->root);
    ASSERT_TRUE(spaces);
    spaces->push_back(s);
    ASSERT_TRUE(save_spaces(locked->root, *spaces));
  }
  std::vector<std::string> space_tags() {
    auto locked = t.state.lock();
    std::vector<std::string> tags;
    auto spaces = load_spaces(locked->root);
    if (!spaces) return {spaces.error()};
    for (const auto& s : *spaces) tags.push_back(s.filter.tag);
    return tags;
  }
};

TEST_F(TagCommandsTest, RenameTag) {
  put("a", "tags: \"work\"");
  put("b", "tags: \"news work\"");
  put("c", "tags: \"work news job\"");
  put("d", "tags: \"homework\"");
  save_space("s1", "work");
  save_space("s2", "other");
  EXPECT_EQ(answer("rename_tag", {{"from", "#Work"}, {"to", "job"}}), "3");
  EXPECT_EQ(field("a", "tags"), R"("job")");
  EXPECT_EQ(field("b", "tags"), R"("news job")");
  EXPECT_EQ(field("c", "tags"), R"("news job")");
  EXPECT_EQ(field("d", "tags"), R"("homework")");
  EXPECT_EQ(space_tags(), (std::vector<std::string>{"job", "other"}));
  // A tag nobody carries: 0, but the spaces and the event still follow.
  save_space("s3", "ghost");
  EXPECT_EQ(answer("rename_tag", {{"from", "ghost"}, {"to", "spirit"}}), "0");
  EXPECT_EQ(space_tags(), (std::vector<std::string>{"job", "other", "spirit"}));
  // An empty "to" removes the tag.
  EXPECT_EQ(answer("rename_tag", {{"from", "news"}, {"to", ""}}), "2");
  EXPECT_EQ(field("b", "tags"), R"("job")");
  EXPECT_EQ(t.items_changed().size(), 3u);
  t.jobs.wait_idle();
  EXPECT_EQ(jobs_started.load(), 12);
}

TEST_F(TagCommandsTest, RenameTagRefusals) {
  put("a", "tags: \"work\"");
  for (auto [from, to] : {std::pair{"two words", "x"}, {"work", "two words"}, {",,,", "x"}, {"Tag", "tag"}, {"", "x"}})
    EXPECT_EQ(answer("rename_tag", {{"from", from}, {"to", to}}),
              "error: pick one tag to rename, and a different single-word name")
        << from << " -> " << to;
  EXPECT_TRUE(t.items_changed().empty());
}

// The items are committed before the spaces are touched: when spaces.json cannot be written, the
// views and jobs still hear of the changed items, and then the error is answered.
TEST_F(TagCommandsTest, RenameTagAnnouncesEvenWhenTheSpacesCannotFollow) {
  put("a", "tags: \"work\"");
  fs::create_directories(fs::path(t.root()) / "spaces.json");  // a folder where the file should be
  auto r = call_command(t.app, "rename_tag", {{"from", "work"}, {"to", "job"}});
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
  EXPECT_EQ(field("a", "tags"), R"("job")");
  EXPECT_EQ(t.items_changed().size(), 1u);
  t.jobs.wait_idle();
  EXPECT_EQ(jobs_started.load(), 4);
}

TEST_F(TagCommandsTest, EditItems) {
  put("a", "tags: \"x\"\nspaces: [\"s1\"]");
  put("b", "tags: \"y\"\nfavorite: true");
  std::string a_before = read_file(file("a"));
  EXPECT_EQ(answer("edit_items", {{"ids", {"a"}}, {"edit", {{"add_space", "s1"}}}}), "0");
  EXPECT_EQ(read_file(file("a")), a_before);
  EXPECT_EQ(answer("edit_items", {{"ids", {"a", "b"}}, {"edit", {{"remove_tags", "nothing"}}}}), "0");
  EXPECT_EQ(answer("edit_items", {{"ids", {"a", "b"}}, {"edit", {{"favorite", true}, {"status", nullptr}}}}), "1");
  EXPECT_EQ(answer("edit_items", {{"ids", {"a", "b"}}, {"edit", {{"add_tags", "B, #c"}, {"remove_tags", "X"}}}}), "2");
  EXPECT_EQ(field("a", "tags"), R"("b c")");
  EXPECT_EQ(field("b", "tags"), R"("y b c")");
  EXPECT_EQ(answer("edit_items",
                   {{"ids", {"a"}}, {"edit", {{"add_space", "s2"}, {"remove_space", "s1"}, {"status", "read"}}}}),
            "1");
  EXPECT_EQ(field("a", "spaces"), R"(["s2"])");
  EXPECT_EQ(field("a", "status"), R"("read")");
  EXPECT_EQ(answer("edit_items", {{"ids", json::array()}, {"edit", json::object()}}), "0");
  EXPECT_EQ(t.items_changed().size(), 6u);

  // Refusals change nothing and announce nothing.
  t.shell.clear_events();
  EXPECT_EQ(answer("edit_items", {{"ids", {"a"}}, {"edit", {{"status", "done"}}}}), "error: unknown status 'done'");
  EXPECT_EQ(answer("edit_items", {{"ids", {"a"}}, {"edit", {{"add_tags", 3}}}}),
            "error: invalid args `edit` for command `edit_items`: invalid type: integer `3`, expected a string");
  EXPECT_EQ(answer("edit_items", {{"ids", {"a"}}, {"edit", nullptr}}),
            "error: invalid args `edit` for command `edit_items`: invalid type: null, expected struct BulkEdit");
  EXPECT_TRUE(t.items_changed().empty());
}

TEST_F(TagCommandsTest, EditItemsStopsAtAMissingFileAndRollsTheIndexBack) {
  put("a", "tags: \"x\"");
  auto r = call_command(t.app, "edit_items", {{"ids", {"a", "missing", "c"}}, {"edit", {{"add_tags", "new"}}}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
  EXPECT_NE(read_file(file("a")).find("new"), std::string::npos);
  EXPECT_EQ(field("a", "tags"), R"("x")");  // the row came back as it was
  EXPECT_TRUE(t.items_changed().empty());
}

TEST_F(TagCommandsTest, TagCounts) {
  EXPECT_EQ(answer("tag_counts"), "[]");
  put("a", "tags: \"art photo\"");
  put("b", "tags: \"art artwork 2024\"");
  EXPECT_EQ(
      answer("tag_counts", {{"ignored", 1}}),
      R"([{"tag":"art","count":2},{"tag":"2024","count":1},{"tag":"artwork","count":1},{"tag":"photo","count":1}])");
  // Rows as stored, split at any Unicode white space.
  {
    auto locked = t.state.lock();
    ASSERT_TRUE(
        locked->db.exec("UPDATE items SET tags = ' x  y' WHERE id = 'a'; "
                        "UPDATE items SET tags = 'x\xe3\x80\x80y' WHERE id = 'b'"));
  }
  EXPECT_EQ(answer("tag_counts"), R"([{"tag":"x","count":2},{"tag":"y","count":2}])");
  // Trashed items do not count.
  ASSERT_EQ(answer("trash_item", {{"id", "a"}}), R"("a")");
  EXPECT_EQ(answer("tag_counts"), R"([{"tag":"x","count":1},{"tag":"y","count":1}])");
  // Items with the same tags text each count.
  put("c", "tags: \"x z\"");
  put("d", "tags: \"x z\"");
  put("e", "tags: \"x z\"");
  EXPECT_EQ(answer("tag_counts"), R"([{"tag":"x","count":4},{"tag":"z","count":3},{"tag":"y","count":1}])");
}

// The tag list and the counts are read from the index's tag table a hold at a time: a window
// command that comes while they are read waits for the row under way, not for the whole table, and
// a tag added meanwhile after the last one read is in the answer.
TEST_F(TagCommandsTest, TagListsGiveWayToTheWindowBetweenRows) {
  put("a", "tags: \"apple banana cherry\"");
  put("b", "tags: \"banana\"");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"list_tags", R"(["apple","banana","cherry","zz-late"])"},
      {"tag_counts",
       R"([{"tag":"banana","count":2},{"tag":"apple","count":1},{"tag":"cherry","count":1},{"tag":"zz-late","count":1}])"},
  };
  sqlite3* db = t.state.lock()->db.raw();
  for (const auto& [command, expected] : cases) {
    SCOPED_TRACE(command);
    struct Watch {
      TagCommandsTest* test;
      std::atomic<bool> started{false};
      std::thread window;
    } watch{this};
    // At the first statement the command runs, a window command asks for the lock and gives an item
    // a tag that sorts after the others; the command goes on once it is waiting.
    sqlite3_progress_handler(
        db, 1,
        [](void* data) {
          auto* w = static_cast<Watch*>(data);
          if (w->started.exchange(true)) return 0;
          w->window = std::thread([w] {
            AppState::ServingWindow serving;
            auto lock = w->test->t.state.lock();
            EXPECT_TRUE(lock->db.exec("UPDATE items SET tags = 'banana zz-late' WHERE id = 'b'"));
          });
          while (!w->test->t.state.window_waits()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          return 0;
        },
        &watch);
    const std::string answered = answer(command);
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    ASSERT_TRUE(watch.window.joinable());
    watch.window.join();
    EXPECT_EQ(answered, expected);
    auto lock = t.state.lock();
    ASSERT_TRUE(lock->db.exec("UPDATE items SET tags = 'banana' WHERE id = 'b'"));
  }
}

// An item whose file cannot be read does not keep the tag from being renamed on the others; the
// answer is its failure, after the window has heard of the items renamed.
TEST_F(TagCommandsTest, RenameTagGoesOnPastAnItemItCannotRead) {
  put("a", "tags: \"work\"");
  put("b", "tags: \"work\"");
  put("c", "tags: \"work\"");
  fs::remove(file("b"));
  fs::create_directory(file("b"));  // a folder where the item's file is expected
  auto r = call_command(t.app, "rename_tag", {{"from", "work"}, {"to", "job"}});
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
  EXPECT_EQ(field("a", "tags"), R"("job")");
  EXPECT_EQ(field("c", "tags"), R"("job")");
  EXPECT_EQ(t.items_changed().size(), 1u);
}

// A rename goes through the library a hold at a time: a window command that comes meanwhile waits
// for the row under way, before any file is renamed, and an item it tags meanwhile after the rows
// read so far is renamed too.
TEST_F(TagCommandsTest, RenameTagGivesWayToTheWindowBetweenRows) {
  for (int i = 0; i < 20; ++i) put("item-" + std::to_string(100 + i), "tags: \"work\"");
  put("zz-late", "tags: \"other\"");
  struct Watch {
    TagCommandsTest* test;
    std::atomic<bool> started{false};
    std::thread window;
    int64_t renamed_before = -1;
  } watch{this};
  sqlite3* db = t.state.lock()->db.raw();
  sqlite3_progress_handler(
      db, 1,
      [](void* data) {
        auto* w = static_cast<Watch*>(data);
        if (w->started.exchange(true)) return 0;
        w->window = std::thread([w] {
          AppState::ServingWindow serving;
          auto lock = w->test->t.state.lock();
          w->renamed_before = lock->db.query_int("SELECT count(*) FROM items WHERE tags = 'job'").value();
          write_item(w->test->t.files.items(), "zz-late", "tags: \"work\"");
          EXPECT_TRUE(lock->db.exec("UPDATE items SET tags = 'work' WHERE id = 'zz-late'"));
        });
        while (!w->test->t.state.window_waits()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
      },
      &watch);
  const std::string answered = answer("rename_tag", {{"from", "work"}, {"to", "job"}});
  sqlite3_progress_handler(db, 0, nullptr, nullptr);
  ASSERT_TRUE(watch.window.joinable());
  watch.window.join();
  EXPECT_EQ(watch.renamed_before, 0);
  EXPECT_EQ(answered, "21");
  EXPECT_EQ(field("zz-late", "tags"), R"("job")");
  EXPECT_EQ(field("item-100", "tags"), R"("job")");
}

}  // namespace
}  // namespace pebblenook
