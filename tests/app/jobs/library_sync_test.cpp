#include "app/jobs/library_sync.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "app/command_trace.h"
#include "app/jobs/items_changed.h"
#include "library/index_writing.h"
#include "library/item_store.h"
#include "library/trash.h"
#include "support/command_call.h"
#include "support/fake_clock.h"
#include "support/fake_shell.h"
#include "support/library_fixture.h"

namespace pebblenook {
namespace {

namespace fs = std::filesystem;
using testing::TestLibrary;
using testing::write_item;

// An application over a library opened as the start opens it: from the index as it was left.
struct StartedApp {
  const TestLibrary& files;
  testing::FakeShell shell;
  testing::FakeClock clock{};
  Jobs jobs;
  AppState state{open_or_die(files)};
  App app{shell, state, clock, jobs, files.data(), ""};

  static Library open_or_die(const TestLibrary& files) {
    auto opened = open_library(files.root(), files.data(), system_clock(), IndexSync::later);
    if (!opened) throw std::runtime_error(opened.error());
    return std::move(*opened);
  }
  ~StartedApp() {
    app.library_sync->wait_for_start_sync();
    jobs.wait_idle();
  }
  int64_t rows(const std::string& sql = "SELECT count(*) FROM items") {
    return state.lock()->db.query_int(sql).value();
  }
};

// Every row as text, rid aside (a re-index gives a new one), ordered by id; and the full-text
// table's answer to a word, so a row without its full-text entry shows.
std::vector<std::string> index_rows(Library& library) {
  std::vector<std::string> out;
  auto stmt = library.db.prepare(
      "SELECT id, mtime, size, kind, url, title, content, tags, created_at, words FROM items ORDER BY id");
  EXPECT_TRUE(stmt);
  while (stmt->step().value()) {
    std::string row;
    for (int c = 0; c < 10; ++c) row += stmt->column_text(c) + "|";
    out.push_back(row);
  }
  out.push_back("fts:" + std::to_string(library.db
                                            .query_int("SELECT count(*) FROM items_fts WHERE items_fts MATCH "
                                                       "'pebble'")
                                            .value()));
  return out;
}

std::string note(const std::string& title) { return "title: \"" + title + "\""; }

// A library of more files than one batch holds, its index left at the last start, then changed
// while the program was closed.
void change_while_closed(TestLibrary& t, int files) {
  for (int i = 0; i < files; ++i)
    write_item(t.items(), "item-" + std::to_string(i), note("Item " + std::to_string(i)), "pebble body");
  { Library indexed = t.open(); }
  for (int i = 0; i < files; i += 3) {  // changed
    write_item(t.items(), "item-" + std::to_string(i), note("Changed " + std::to_string(i)), "other words");
    testing::set_mtime_ms(t.items() / ("item-" + std::to_string(i) + ".md"), 1'800'000'000'000);
  }
  for (int i = 1; i < files; i += 7) fs::remove(t.items() / ("item-" + std::to_string(i) + ".md"));  // removed
  for (int i = 0; i < 700; ++i)                                                                      // added
    write_item(t.items(), "new-" + std::to_string(i), note("New " + std::to_string(i)), "pebble new");
}

// The index the synchronous open makes of the same folder, in a data folder of its own.
std::vector<std::string> synchronous_index(const TestLibrary& t) {
  testing::TempDir other;
  auto library = open_library(t.root(), (other / "data").string());
  EXPECT_TRUE(library) << library.error();
  return index_rows(*library);
}

TEST(StartSync, EndsInTheIndexTheSynchronousOpenMakes) {
  for (int files : {0, 1200}) {
    TestLibrary t;
    change_while_closed(t, files);
    StartedApp a{t};
    if (files > 0) {
      EXPECT_EQ(a.rows(), files) << "opened from the index as it was left";
    }
    start_library_sync(a.app, std::chrono::milliseconds(0));
    a.app.library_sync->wait_for_start_sync();
    EXPECT_EQ(index_rows(a.state.lock().library()), synchronous_index(t)) << files;
  }
}

// A brand-new index (the first start on a folder of files, or a rebuilt one) fills in the same way.
TEST(StartSync, FillsANewIndex) {
  TestLibrary t;
  for (int i = 0; i < 1100; ++i) write_item(t.items(), "item-" + std::to_string(i), note("Item"), "pebble");
  // Left by a crash between a write and its rename: removed by the start, after the first page.
  testing::write_file(t.items() / "item-5.md.tmp", "half written");
  fs::create_directories(t.items() / ".." / "trash");
  testing::write_file(t.items() / ".." / "trash" / "gone.md.tmp", "half written");
  StartedApp a{t};
  EXPECT_EQ(a.rows(), 0);
  EXPECT_TRUE(fs::exists(t.items() / "item-5.md.tmp"));
  start_library_sync(a.app, std::chrono::milliseconds(0));
  a.app.library_sync->wait_for_start_sync();
  EXPECT_EQ(index_rows(a.state.lock().library()), synchronous_index(t));
  EXPECT_FALSE(fs::exists(t.items() / "item-5.md.tmp"));
  EXPECT_FALSE(fs::exists(t.items() / ".." / "trash" / "gone.md.tmp"));
}

TEST(StartSync, AnnouncesOnlyWhenRowsChangedThenStartsTheJobsOnTheSyncedIndex) {
  TestLibrary t;
  write_item(t.items(), "kept", note("Kept"));
  { Library indexed = t.open(); }
  write_item(t.items(), "added", note("Added"));

  for (bool changed : {true, false}) {
    StartedApp a{t};
    std::atomic<int64_t> rows_seen_by_job{-1};
    a.jobs.install(JobId::Colors, [&](App& app) {
      command_trace::Label probe("test probe");  // the test's count, not a statement of the colours job
      rows_seen_by_job = app.state.lock()->db.query_int("SELECT count(*) FROM items").value();
    });
    start_library_sync(a.app, std::chrono::milliseconds(0));
    a.app.library_sync->wait_for_start_sync();
    EXPECT_FALSE(a.app.library_sync->start_sync_running());
    a.jobs.wait_idle();
    auto events = a.shell.events_named("items-changed");
    if (changed) {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].payload.dump(), R"({"saved":null,"duplicate":false,"synced":1,"quiet":true})");
    } else {
      EXPECT_EQ(events.size(), 0u) << "the second start finds the index in line";
    }
    EXPECT_EQ(rows_seen_by_job.load(), 2) << "the jobs start after the sync";
  }
}

TEST(StartSync, WaitsForTheWindowsFirstPageAnsweredFromTheIndexAsItWasLeft) {
  TestLibrary t;
  write_item(t.items(), "old", note("Old"));
  { Library indexed = t.open(); }
  write_item(t.items(), "new", note("New"));

  StartedApp a{t};
  start_library_sync(a.app, std::chrono::minutes(10));
  // Long enough for a sync that did not wait to have run.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(a.app.library_sync->start_sync_running());
  EXPECT_EQ(a.rows(), 1);
  EXPECT_FALSE(a.state.lock()->doc_lengths) << "nothing is loaded in memory before the first page";
  EXPECT_EQ(testing::call_command(a.app, "library_syncing").value(), true);

  auto page = testing::call_command(a.app, "list_items",
                                    {{"filter",
                                      {{"query", ""},
                                       {"kind", ""},
                                       {"tag", ""},
                                       {"color", ""},
                                       {"favorite", false},
                                       {"sort", ""},
                                       {"broken", false},
                                       {"status", ""},
                                       {"space", ""},
                                       {"when", ""},
                                       {"tz", 0}}},
                                     {"offset", 0},
                                     {"limit", 50}});
  ASSERT_TRUE(page) << page.error();
  ASSERT_EQ(page->size(), 1u);
  EXPECT_EQ((*page)[0]["id"], "old");

  a.app.library_sync->wait_for_start_sync();
  EXPECT_EQ(a.rows(), 2);
  EXPECT_TRUE(a.state.lock()->doc_lengths);
  EXPECT_TRUE(a.state.lock()->vectors);
  EXPECT_EQ(testing::call_command(a.app, "library_syncing").value(), false);
}

// Saves, edits and deletes that come between two batches end as they would without the sync.
TEST(StartSync, WritesBetweenBatchesAreKept) {
  TestLibrary t;
  for (int i = 0; i < 1200; ++i) write_item(t.items(), "item-" + std::to_string(i), note("Item"), "pebble");
  StartedApp a{t};
  int batches = 0;
  auto synced = sync_library_in_batches(a.app, t.root(), [&](int64_t) {
    if (++batches != 1) return;
    auto locked = a.state.lock();
    Library& library = locked.library();
    ItemFile saved;
    saved.kind = "note";
    saved.title = "Saved meanwhile";
    saved.content = "pebble";
    saved.created_at = 1'700'000'000'000;
    ASSERT_TRUE(store_item_file(library, "saved", saved));
    for (int i : {5, 600, 1100}) {  // in this batch or a later one, whichever the listing gives
      ItemFile edited = saved;
      edited.title = "Edited " + std::to_string(i);
      ASSERT_TRUE(store_item_file(library, "item-" + std::to_string(i), edited));
    }
    ASSERT_TRUE(trash_item_files(library, "item-7", a.clock));
    ASSERT_TRUE(trash_item_files(library, "item-1000", a.clock));
  });
  ASSERT_TRUE(synced) << synced.error();
  EXPECT_GE(batches, 2);
  EXPECT_EQ(a.rows("SELECT count(*) FROM items WHERE title LIKE 'Edited %'"), 3);
  // The rows are those of the files as they are now (stamps aside: an edit during the sync may
  // keep the stamp of the listing, and is read once more at the next rescan).
  auto rows_without_stamps = [](std::vector<std::string> rows) {
    for (auto& row : rows) {
      auto first = row.find('|');
      auto third = row.find('|', row.find('|', first + 1) + 1);
      if (first != std::string::npos && third != std::string::npos) row.erase(first, third - first);
    }
    return rows;
  };
  EXPECT_EQ(rows_without_stamps(index_rows(a.state.lock().library())), rows_without_stamps(synchronous_index(t)));
  // And the next rescan leaves exactly that index.
  rescan_library(a.app);
  a.jobs.wait_idle();
  EXPECT_EQ(index_rows(a.state.lock().library()), synchronous_index(t));
}

// A large sync defers the full-text merges while it writes. A program that ends part way (here a
// child process that ends after the first hold of rows) leaves them deferred with the rows it
// committed; the next sync writes the rest, does the merges and puts the everyday settings in place.
TEST(StartSync, ALargeSyncCutShortIsFinishedByTheNext) {
  TestLibrary t;
  for (int i = 0; i < 1500; ++i)
    write_item(t.items(), "item-" + std::to_string(i), note("Item " + std::to_string(i)), "pebble body");
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    try {
      StartedApp a{t};
      (void)sync_library_in_batches(a.app, t.root(), [](int64_t) { ::_exit(41); });
    } catch (...) {
    }
    ::_exit(42);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 41) << "the sync was not cut after its first hold of rows";

  StartedApp a{t};
  {
    auto locked = a.state.lock();
    const int64_t left = locked->db.query_int("SELECT count(*) FROM items").value();
    EXPECT_GT(left, 0);
    EXPECT_LT(left, 1500);
    EXPECT_TRUE(full_text_merges_deferred(*locked).value());
  }
  auto synced = sync_library_in_batches(a.app, t.root());
  ASSERT_TRUE(synced) << synced.error();
  auto locked = a.state.lock();
  EXPECT_EQ(index_rows(*locked), synchronous_index(t));
  EXPECT_FALSE(full_text_merges_deferred(*locked).value());
  EXPECT_EQ(locked->db.query_int("SELECT v FROM items_fts_config WHERE k = 'automerge'").value(), 0);
  auto sound = locked->db.exec("INSERT INTO items_fts(items_fts, rank) VALUES ('integrity-check', 1)");
  EXPECT_TRUE(sound) << sound.error();
}

// Outside a sync the full-text table merges nothing inside a commit: with its own settings a commit
// of one row could merge a whole level of segments (over half a second at 100,000 items). An index
// that still has them gets the everyday settings at its first sync, and the merges job merges what
// the commits since then left, in holds of its own.
TEST(FullTextMerges, AreDoneByTheirJobAndNotInsideACommit) {
  TestLibrary t;
  for (int i = 0; i < 30; ++i)
    write_item(t.items(), "item-" + std::to_string(i), note("Item " + std::to_string(i)), "pebble body");
  StartedApp a{t};
  auto setting = [&](const char* key) {
    return a.rows(std::string("SELECT v FROM items_fts_config WHERE k = '") + key + "'");
  };
  {
    auto locked = a.state.lock();
    for (const char* sql : {"INSERT INTO items_fts(items_fts, rank) VALUES ('automerge', 4)",
                            "INSERT INTO items_fts(items_fts, rank) VALUES ('crisismerge', 16)"}) {
      auto set = locked->db.exec(sql);
      ASSERT_TRUE(set) << set.error();
    }
  }
  ASSERT_TRUE(sync_library_in_batches(a.app, t.root()));
  EXPECT_EQ(setting("automerge"), 0);
  EXPECT_EQ(setting("crisismerge"), 64);

  // A commit a row, as saves and edits make them: each leaves a segment, none is merged.
  const int64_t before = a.rows("SELECT count(*) FROM items_fts_data");
  for (int i = 0; i < 30; ++i) {
    auto locked = a.state.lock();
    auto edit = locked->db.exec(fmt::format("UPDATE items SET title = 'Edited {0}' WHERE id = 'item-{0}'", i));
    ASSERT_TRUE(edit) << edit.error();
  }
  const int64_t edited = a.rows("SELECT count(*) FROM items_fts_data");
  EXPECT_GE(edited, before + 30);

  full_text_merges_job(a.app);
  EXPECT_LT(a.rows("SELECT count(*) FROM items_fts_data"), edited);
  auto locked = a.state.lock();
  EXPECT_FALSE(merge_full_text(*locked, 100000).value()) << "merges were left";
  auto sound = locked->db.exec("INSERT INTO items_fts(items_fts, rank) VALUES ('integrity-check', 1)");
  EXPECT_TRUE(sound) << sound.error();
  auto stmt = locked->db.prepare("SELECT count(*) FROM items_fts WHERE items_fts MATCH 'edited'");
  ASSERT_TRUE(stmt && stmt->step().value());
  EXPECT_EQ(stmt->column_int(0), 30);
}

}  // namespace
}  // namespace pebblenook
