/*
 * Sends save_url and save_item through the command layer and looks at what ends up in the library.
 * Pages come from a scripted server on this machine, whose request log also shows what was not
 * fetched. Successful saves are loaded back by the id in the answer; refused ones must leave
 * neither a row nor a change event.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "library/item.h"
#include "support/command_call.h"
#include "support/http_server.h"
#include "support/test_app.h"

namespace pebblenook {
namespace {

using testing::call_command;
using testing::HttpServer;
using testing::ScriptedResponse;

struct SaveCommandsTest : ::testing::Test {
  testing::TestApp t;
  HttpServer server;

  SaveCommandsTest() {
    // With a proxy set, requests for the local server could be sent elsewhere. The variables stay
    // unset for the rest of the process.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
  }
  // ASSERT cannot be used in a function that returns a value, so a failed load is reported with
  // EXPECT and an empty Item lets the test go on.
  Item load(const std::string& id) {
    auto locked = t.state.lock();
    auto item = load_item_full(locked.library(), id);
    EXPECT_TRUE(item) << item.error();
    return item ? *item : Item{};
  }
  size_t item_count() {
    auto locked = t.state.lock();
    return *locked->db.query_int("SELECT count(*) FROM items");
  }
};

TEST_F(SaveCommandsTest, SaveUrlTrimsTheLinkAndSavesThePage) {
  // The page names a picture on this machine: the program's own fetch of it is refused, so the
  // page is saved without one.
  server.route("/page", ScriptedResponse{200,
                                         {{"Content-Type", "text/html"}},
                                         "<title>Local page</title><meta property=og:image content=/pic.png>"});
  ::testing::internal::CaptureStderr();
  // The spaces and the newline around the link must be gone before it is fetched and stored, as
  // the comparison of item.url shows.
  auto answer = call_command(t.app, "save_url", {{"url", "  " + server.url("/page") + "\n"}});
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(answer) << answer.error();
  std::string id = (*answer)["id"];
  EXPECT_EQ(answer->dump(), R"({"id":")" + id + R"(","duplicate":false})");
  Item item = load(id);
  EXPECT_EQ(item.url, server.url("/page"));
  EXPECT_EQ(item.title, "Local page");
  // The relative /pic.png is resolved against the page's address and kept, while image_path stays
  // empty because no picture was stored.
  EXPECT_EQ(item.image_url, server.url("/pic.png"));
  EXPECT_EQ(item.image_path, "");
  // No request for /pic.png reached the server, so the fetch was refused before it was sent.
  for (const auto& r : server.requests()) EXPECT_EQ(r.target, "/page");

  // The same link without the surrounding spaces finds the first item and answers with its id
  // instead of saving a second one.
  auto again = call_command(t.app, "save_url", {{"url", server.url("/page")}});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->dump(), R"({"id":")" + id + R"(","duplicate":true})");
}

TEST_F(SaveCommandsTest, SaveItemPassesItsItemAsItCame) {
  // The unknown key colour is ignored and does not fail the call, and the content is trimmed.
  auto answer =
      call_command(t.app, "save_item", {{"item", {{"kind", "note"}, {"content", " A note "}, {"colour", 5}}}});
  ASSERT_TRUE(answer) << answer.error();
  Item note = load((*answer)["id"]);
  EXPECT_EQ(note.kind, "note");
  EXPECT_EQ(note.content, "A note");
  EXPECT_EQ(note.url, "");

  // An item may also come as an array of values by position, the third being the title; the values
  // left off at the end need not be given.
  auto quote = call_command(t.app, "save_item", {{"item", {"quote", "", "Said", "", "Words"}}});
  ASSERT_TRUE(quote) << quote.error();
  EXPECT_EQ(load((*quote)["id"]).title, "Said");
  EXPECT_EQ(t.items_changed().size(), 2u);
}

TEST_F(SaveCommandsTest, Errors) {
  struct Case {
    const char* command;
    // Covers missing arguments, wrong types, a null title and an array of ten values. "Bookmark"
    // is well formed but fails later, because kinds are compared with their case.
    nlohmann::json args;
    std::string error_start;
  } cases[] = {
      {"save_url", nlohmann::json::object(), "invalid args `url` for command `save_url`"},
      {"save_url", {{"url", 5}}, "invalid args `url` for command `save_url`"},
      {"save_url", {{"url", "ftp://example.com/"}}, "Only web pages (http and https links) can be saved as bookmarks."},
      {"save_item", nlohmann::json::object(), "invalid args `item` for command `save_item`"},
      {"save_item", {{"item", {{"kind", "note"}, {"title", nullptr}}}}, "invalid args `item` for command `save_item`"},
      {"save_item", {{"item", "note"}}, "invalid args `item` for command `save_item`"},
      {"save_item",
       {{"item", nlohmann::json::array({"", "", "", "", "", "", "", "", "", ""})}},
       "invalid args `item` for command `save_item`"},
      {"save_item", {{"item", {{"kind", "Bookmark"}}}}, "unknown kind 'Bookmark'"},
  };
  for (const auto& c : cases) {
    auto answer = call_command(t.app, c.command, c.args);
    ASSERT_FALSE(answer) << c.command << " " << c.args.dump();
    EXPECT_TRUE(answer.error().starts_with(c.error_start)) << answer.error();
  }
  // Checked after all cases together, so a refusal that still wrote a row would show here.
  EXPECT_EQ(item_count(), 0u);
  EXPECT_TRUE(t.items_changed().empty());
}

}  // namespace
}  // namespace pebblenook
