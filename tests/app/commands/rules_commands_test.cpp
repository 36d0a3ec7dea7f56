/*
 * Checks the commands that read, store and apply tagging rules kept in rules.json at the library
 * root. The tests write rules, add items, run apply_rules and compare the tags both in the item
 * files and as the library loads them, along with the change events and the background jobs
 * started afterwards. One test uses SQLite's progress handler to bring in a second thread at a
 * fixed moment and so prove that the run releases the state lock between steps.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/commands/rules_commands.h"
#include "library/item.h"
#include "library/item_id.h"
#include "markdown/item_file.h"
#include "support/command_call.h"
#include "support/test_app.h"

namespace pebblenook {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::call_command;

struct RulesCommandsTest : ::testing::Test {
  // Declared first and so destroyed last: mu and started are gone before the jobs inside t are,
  // which is why the destructor has to wait for the jobs itself.
  testing::TestApp t;
  std::vector<std::string> started;
  std::mutex mu;
  // The installed job bodies record into this fixture: let them finish first.
  ~RulesCommandsTest() override { t.jobs.wait_idle(); }

  // Replaces the bodies of four jobs with ones that only note their name, so a test can see which
  // were started without real work being done.
  RulesCommandsTest() {
    for (auto [id, name] : {std::pair{JobId::SemanticIndex, "semantic"},
                            {JobId::Caption, "caption"},
                            {JobId::SiteIcons, "icons"},
                            {JobId::Colors, "colors"}})
      t.jobs.install(id, [this, name = std::string(name)](App&) {
        // The job bodies run on different threads and share the started list.
        std::lock_guard lock(mu);
        started.push_back(name);
      });
  }

  std::string add(const std::string& url, const std::string& title, const std::string& description,
                  const std::string& tags) {
    ItemFile item;
    item.kind = "bookmark";
    item.url = url;
    item.title = title;
    item.description = description;
    item.tags = tags;
    return t.add_item(item);
  }
  // Gives the tags as the library loads them under the state lock. read_item_file looks at the
  // item's file instead, and tests use both to see that the two agree.
  std::string tags_of(const std::string& id) {
    auto locked = t.state.lock();
    return load_item(locked.library(), id)->tags;
  }
  fs::path rules_file() const { return fs::path(t.root()) / "rules.json"; }
};

TEST_F(RulesCommandsTest, GetAndSetRules) {
  EXPECT_EQ(call_command(t.app, "get_rules")->dump(), "[]");
  // A rule may come as an object or as an array of its values in the order field, contains, tags;
  // both are given back as objects.
  auto set = call_command(t.app, "set_rules",
                          {{"rules", json::array({{{"field", "site"}, {"contains", "x.com"}, {"tags", "x"}},
                                                  json::array({"title", "", ""})})}});
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ(set->dump(), "null");
  EXPECT_EQ(call_command(t.app, "get_rules")->dump(),
            R"([{"field":"site","contains":"x.com","tags":"x"},{"field":"title","contains":"","tags":""}])");
  ASSERT_TRUE(call_command(t.app, "set_rules", {{"rules", json::array()}}));
  EXPECT_EQ(testing::read_file(rules_file()), "[]");

  // Here rules is a single object and not a list, so the call is refused before the file is
  // touched and the stored "[]" stays.
  auto refused = call_command(t.app, "set_rules", {{"rules", {{"field", "site"}}}});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("invalid args `rules`")) << refused.error();
  EXPECT_EQ(testing::read_file(rules_file()), "[]");

  // This is valid JSON of the wrong shape. Reading it must fail without overwriting the file, so
  // that a user's hand-made edit is not lost.
  testing::write_file(rules_file(), R"({"not": "a list"})");
  auto broken = call_command(t.app, "get_rules");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().ends_with("; it was left as is")) << broken.error();
  EXPECT_EQ(testing::read_file(rules_file()), R"({"not": "a list"})");
}

TEST_F(RulesCommandsTest, ApplyRulesRetagsOnlyWhatChanges) {
  // The site rule matches docs.example.com despite the spaces and capitals in " Example.COM ", and
  // "#Dev, code" is read as dev and code. The second rule finds "rust" in the description,
  // although its field is Title, and adds lang. The old "Dev" is not repeated, so the result is
  // "dev code lang".
  std::string dev = add("https://docs.example.com/guide", "Guide", "about Rust", "Dev");
  // The site rule matches this item too, but it already has both tags, so it must not count as
  // changed.
  std::string done = add("https://blog.example.com/post", "Post", "", "dev code");
  std::string other = add("https://elsewhere.org", "Cooking", "soup", "food");
  testing::write_file(rules_file(), R"([{"field": "site", "contains": " Example.COM ", "tags": "#Dev, code"},
                                        {"field": "Title", "contains": "rust", "tags": "lang"}])");
  auto other_path = fs::path(t.root()) / "items" / (other + ".md");
  auto other_before = testing::read_file(other_path);
  // The same bytes written again would pass a comparison of contents; the unchanged write time
  // shows that the file was not written at all.
  auto done_time = fs::last_write_time(fs::path(t.root()) / "items" / (done + ".md"));

  auto changed = call_command(t.app, "apply_rules");
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ(changed->get<int>(), 1);
  EXPECT_EQ(tags_of(dev), "dev code lang");
  EXPECT_EQ(tags_of(done), "dev code");
  EXPECT_EQ(testing::read_file(other_path), other_before);
  EXPECT_EQ(fs::last_write_time(fs::path(t.root()) / "items" / (done + ".md")), done_time);
  EXPECT_EQ(read_item_file(t.root(), dev)->tags, "dev code lang");

  auto events = t.items_changed();
  ASSERT_EQ(events.size(), 1u);
  // One event covers the whole run. It names no saved item and is marked quiet.
  EXPECT_EQ(events[0].payload["saved"], nullptr);
  EXPECT_EQ(events[0].payload["quiet"], true);
  t.jobs.wait_idle();
  // The list may be read without the mutex here because wait_idle has returned; sorting removes
  // the chance order of the threads.
  std::sort(started.begin(), started.end());  // each runs on its own thread
  EXPECT_EQ(started, (std::vector<std::string>{"caption", "colors", "icons", "semantic"}));

  // A second run finds the tags in place and changes nothing, so applying rules is repeatable.
  EXPECT_EQ(call_command(t.app, "apply_rules")->get<int>(), 0);
}

TEST_F(RulesCommandsTest, ApplyRulesWithoutRulesAndWithABrokenFile) {
  add("https://a.com", "A", "", "x");
  EXPECT_EQ(call_command(t.app, "apply_rules")->get<int>(), 0);
  // The event is sent even when the run changed no item.
  EXPECT_EQ(t.items_changed().size(), 1u);
  testing::write_file(rules_file(), "[{");
  auto broken = call_command(t.app, "apply_rules");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().ends_with("; it was left as is"));
  // The count is still the one from the first call: a rules file that cannot be parsed stops the
  // run before any event.
  EXPECT_EQ(t.items_changed().size(), 1u);
}

// A window command that comes while the rules go through the library waits for the row under
// way, not for the run: the hold that reads the items ends there, before any file is written, and
// an item the window adds meanwhile is read by a later hold.
TEST_F(RulesCommandsTest, ApplyRulesGivesWayToTheWindowBetweenRows) {
  constexpr int kItems = 30;
  for (int i = 0; i < kItems; ++i) add("https://docs.example.com/" + std::to_string(i), "Guide", "", "");
  testing::write_file(rules_file(), R"([{"field": "site", "contains": "example.com", "tags": "dev"}])");
  // Shared between the test, the progress handler and the window thread. The -1 in retagged_before
  // cannot be a row count, so it shows when the thread never got to its query.
  struct Watch {
    RulesCommandsTest* test;
    std::atomic<bool> started{false};
    std::thread window;
    int64_t retagged_before = -1;
    std::string added;
  } watch{this};
  // The lock is a temporary and is released at the end of this statement; apply_rules could not
  // take it otherwise.
  sqlite3* db = t.state.lock()->db.raw();
  // At the first statement the rules run, a window command asks for the lock; the rules go on once
  // it is waiting.
  sqlite3_progress_handler(
      db, 1,
      [](void* data) {
        auto* w = static_cast<Watch*>(data);
        // The handler is called again and again, also for the window thread's own statements on
        // this connection. The exchange lets just the first call start the thread; returning 0
        // lets the statement go on, while any other value would interrupt it.
        if (w->started.exchange(true)) return 0;
        // The handler runs inside a statement of the rules, so this thread blocks on the lock
        // until that hold ends. It then counts the retagged rows before adding its own item.
        w->window = std::thread([w] {
          AppState::ServingWindow serving;
          auto lock = w->test->t.state.lock();
          w->retagged_before = lock->db.query_int("SELECT count(*) FROM items WHERE tags = 'dev'").value();
          ItemFile late;
          late.kind = "bookmark";
          late.url = "https://docs.example.com/late";
          late.title = "Late";
          late.created_at = 1'800'000'000'000;  // its id sorts after the others
          w->added = create_item_file(lock.library(), late).value();
        });
        while (!w->test->t.state.window_waits()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
      },
      &watch);

  auto changed = apply_rules(t.app);

  // Removed before watch goes out of scope, because the handler keeps a pointer to it and tags_of
  // below still queries the same connection.
  sqlite3_progress_handler(db, 0, nullptr, nullptr);
  // Fails if the handler never ran; join on a thread that was never started would throw.
  ASSERT_TRUE(watch.window.joinable());
  watch.window.join();
  ASSERT_TRUE(changed) << changed.error();
  // No row had been retagged when the window got the lock, so it did not have to wait for the
  // writing part of the run.
  EXPECT_EQ(watch.retagged_before, 0);
  // The 30 items from the start plus the late one give 31.
  EXPECT_EQ(*changed, kItems + 1);
  EXPECT_EQ(read_item_file(t.root(), watch.added)->tags, "dev");
  EXPECT_EQ(tags_of(watch.added), "dev");
}

// An item whose file cannot be read does not keep the rules from the others; the answer is its
// failure, and the window hears of the items changed.
TEST_F(RulesCommandsTest, ApplyRulesGoesOnPastAnItemItCannotRead) {
  std::string first = add("https://a.example.com/1", "One", "", "");
  std::string broken = add("https://a.example.com/2", "Two", "", "");
  std::string last = add("https://a.example.com/3", "Three", "", "");
  testing::write_file(rules_file(), R"([{"field": "site", "contains": "example.com", "tags": "dev"}])");
  const fs::path broken_path = fs::path(t.root()) / "items" / (broken + ".md");
  // The item stays known to the library while its file is gone, so the run still comes to it and
  // fails on reading.
  fs::remove(broken_path);
  fs::create_directory(broken_path);  // a folder where the item's file is expected

  auto changed = apply_rules(t.app);

  ASSERT_FALSE(changed);
  EXPECT_FALSE(changed.error().empty());
  EXPECT_EQ(read_item_file(t.root(), first)->tags, "dev");
  EXPECT_EQ(read_item_file(t.root(), last)->tags, "dev");
  EXPECT_EQ(tags_of(last), "dev");
  EXPECT_EQ(t.items_changed().size(), 1u);
}

}  // namespace
}  // namespace pebblenook
