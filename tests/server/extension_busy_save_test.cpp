// Saves from the extension while the library is busy: the sync of many new item files runs, and
// search reads the index on a connection of its own (as its loads of document lengths and vectors
// do, for seconds on a large library). Every save is answered 200 and lands in the index.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/jobs/library_sync.h"
#include "library/item.h"
#include "server/extension_api_support.h"

namespace pebblenook::testing {
namespace {

TEST(ExtensionBusySave, SavesAreAnsweredWhileTheSyncRunsAndSearchReadsTheIndex) {
  ApiServer server;
  for (int i = 0; i < 3000; ++i)
    write_item(server.t.files.items(), "synced-" + std::to_string(i), "title: \"Synced " + std::to_string(i) + "\"",
               std::string(400, 'w') + " pebble");

  // A reader in the middle of its read, on a connection of its own.
  std::string index;
  {
    auto locked = server.t.state.lock();
    index = sqlite3_db_filename(locked->db.raw(), "main");
  }
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open_v2(index.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* reading = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(reader, "SELECT rowid FROM items_fts_docsize", -1, &reading, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
  (void)sqlite3_step(reading);  // holds the read open

  std::atomic<bool> synced_ok{false};
  std::thread sync([&] { synced_ok = static_cast<bool>(sync_library_in_batches(server.t.app, server.t.root())); });
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    const std::string body =
        nlohmann::json{{"kind", "note"}, {"content", "saved while busy " + std::to_string(i)}}.dump();
    RawReply reply = server.ask("POST", "/api/save", body);
    EXPECT_EQ(reply.status, 200) << reply.body;
    ids.push_back(nlohmann::json::parse(reply.body, nullptr, false).value("id", ""));
  }
  sync.join();
  sqlite3_finalize(reading);
  sqlite3_close_v2(reader);
  server.t.jobs.wait_idle();

  EXPECT_TRUE(synced_ok) << "the sync's own writes go on beside the reader";
  auto locked = server.t.state.lock();
  EXPECT_EQ(locked->db.query_int("SELECT count(*) FROM items WHERE id LIKE 'synced-%'").value(), 3000);
  for (const auto& id : ids) EXPECT_TRUE(load_item(locked.library(), id)) << id;
}

}  // namespace
}  // namespace pebblenook::testing
