// The routes of the extension API with the exact JSON they answer.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "lib/appearance.h"
#include "server/extension_api_support.h"
#include "server/extension_routes.h"

namespace pebblenook::testing {
namespace {

TEST(ExtensionRoutes, HealthReportsTheLookTheFrontEndSet) {
  ApiServer server;
  appearance_state().set({"", ""});
  EXPECT_EQ(server.ask("GET", "/health").body,
            fmt::format(R"({{"app":"pebblenook","mode":"","ok":true,"theme":"","version":"{}"}})", server::kProgramVersion));
  appearance_state().set({"kraft", "light"});
  EXPECT_EQ(server.ask("GET", "/health?x=1").body,
            fmt::format(R"({{"app":"pebblenook","mode":"light","ok":true,"theme":"kraft","version":"{}"}})",
                        server::kProgramVersion));
  appearance_state().set({"", ""});
}

TEST(ExtensionRoutes, ShowAndHello) {
  ApiServer server;
  RawReply show = server.ask("POST", "/api/show", "ignored");
  EXPECT_EQ(show.status, 200);
  EXPECT_EQ(show.body, R"({"ok":true})");
  EXPECT_EQ(server.t.shell.show_count(), 1);
  RawReply hello = server.ask("POST", "/api/hello");
  EXPECT_EQ(hello.body, R"({"ok":true})");
  EXPECT_EQ(server.t.shell.show_count(), 1);
}

TEST(ExtensionRoutes, LookupFindsBookmarksByUrlKey) {
  ApiServer server;
  ItemFile bookmark;
  bookmark.kind = "bookmark";
  bookmark.url = "https://example.com/page?utm_source=feed";
  bookmark.title = "Caf\xC3\xA9 page";
  const std::string id = server.t.add_item(bookmark);
  ASSERT_FALSE(id.empty());
  ItemFile note;
  note.kind = "note";
  note.url = "https://example.org/only-a-note";
  ASSERT_FALSE(server.t.add_item(note).empty());

  for (std::string target : {"/api/lookup", "/api/lookup?url=", "/api/lookup?url=https%3A%2F%2Fexample.org%2Fonly-a-note",
                             "/api/lookup?url=not%20a%20url"}) {
    RawReply reply = server.ask("GET", target);
    EXPECT_EQ(reply.status, 200) << target;
    EXPECT_EQ(reply.body, R"({"item":null})") << target;
  }

  // Written differently but with the same key; the first url pair wins.
  RawReply found = server.ask("GET", "/api/lookup?url=https%3A%2F%2Fexample.com%2Fpage&url=https%3A%2F%2Fexample.org%2F");
  ASSERT_EQ(found.status, 200);
  auto reply = nlohmann::json::parse(found.body);
  EXPECT_EQ(reply["item"]["id"], id);
  EXPECT_EQ(reply["item"]["title"], "Caf\xC3\xA9 page");
  // Keys in ascending byte order, compact, non-ASCII as UTF-8.
  EXPECT_EQ(found.body.rfind(R"({"item":{"aspect":)", 0), 0u) << found.body;
  EXPECT_NE(found.body.find("\"title\":\"Caf\xC3\xA9 page\""), std::string::npos);
  std::string previous;
  for (const auto& [key, value] : reply["item"].items()) {
    EXPECT_LT(previous, key);
    previous = key;
  }
}

TEST(ExtensionRoutes, QueryParameters) {
  EXPECT_EQ(server::find_url_param("url=a&url=b"), "a");
  EXPECT_EQ(server::find_url_param("x=1&url"), "");
  EXPECT_EQ(server::find_url_param("x=1"), std::nullopt);
  EXPECT_EQ(server::find_url_param("u%72l=a+b%2Bc"), "a b+c");
  auto params = server::query_params("title=a&title=b&&description=x+y&url=%FF");
  EXPECT_EQ(server::param_or_empty(params, "title"), "b");
  EXPECT_EQ(server::param_or_empty(params, "description"), "x y");
  EXPECT_EQ(server::param_or_empty(params, "url"), "\xEF\xBF\xBD");
  EXPECT_EQ(server::param_or_empty(params, "missing"), "");
}

}  // namespace
}  // namespace pebblenook::testing
