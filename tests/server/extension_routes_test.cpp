// The routes of the extension API with the exact JSON they answer.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/appearance.h"
#include "server/extension_api_support.h"
#include "server/extension_routes.h"
#include "support/fake_net.h"
#include "support/http_server.h"
#include "web/url.h"

namespace pebblenook::testing {
namespace {

using pebblenook::CaptureServices;

TEST(ExtensionRoutes, HealthReportsTheLookTheFrontEndSet) {
  ApiServer server;
  // The look is set through a free function, not through the server object, so the test starts
  // from an empty one and puts it back at the end.
  appearance_state().set({"", ""});
  EXPECT_EQ(
      server.ask("GET", "/health").body,
      fmt::format(R"({{"app":"pebblenook","mode":"","ok":true,"theme":"","version":"{}"}})", server::kProgramVersion));
  appearance_state().set({"kraft", "light"});
  // The query string plays no part in finding the route: /health?x=1 is answered like /health, now
  // with the new look.
  EXPECT_EQ(server.ask("GET", "/health?x=1").body,
            fmt::format(R"({{"app":"pebblenook","mode":"light","ok":true,"theme":"kraft","version":"{}"}})",
                        server::kProgramVersion));
  appearance_state().set({"", ""});
}

TEST(ExtensionRoutes, ShowAndHello) {
  ApiServer server;
  // The body is not JSON and the route still answers 200, so it does not depend on what is sent.
  RawReply show = server.ask("POST", "/api/show", "ignored");
  EXPECT_EQ(show.status, 200);
  EXPECT_EQ(show.body, R"({"ok":true})");
  EXPECT_EQ(server.t.shell.show_count(), 1);
  RawReply hello = server.ask("POST", "/api/hello");
  EXPECT_EQ(hello.body, R"({"ok":true})");
  // The count is still 1 from the show request: hello answers the same JSON without showing the
  // window.
  EXPECT_EQ(server.t.shell.show_count(), 1);
}

TEST(ExtensionRoutes, LookupFindsBookmarksByUrlKey) {
  ApiServer server;
  ItemFile bookmark;
  bookmark.kind = "bookmark";
  // Stored with a tracking parameter that the lookup below leaves out; both addresses must give
  // the same key for the item to be found.
  bookmark.url = "https://example.com/page?utm_source=feed";
  bookmark.title = "Caf\xC3\xA9 page";
  const std::string id = server.t.add_item(bookmark);
  ASSERT_FALSE(id.empty());
  // A note may carry a URL too, but lookup must not report it as a saved bookmark.
  ItemFile note;
  note.kind = "note";
  note.url = "https://example.org/only-a-note";
  ASSERT_FALSE(server.t.add_item(note).empty());

  // No url, an empty one, one that only a note has and one that does not parse all count as "not
  // saved": 200 with a null item, not an error.
  for (std::string target :
       {"/api/lookup", "/api/lookup?url=", "/api/lookup?url=https%3A%2F%2Fexample.org%2Fonly-a-note",
        "/api/lookup?url=not%20a%20url"}) {
    RawReply reply = server.ask("GET", target);
    EXPECT_EQ(reply.status, 200) << target;
    EXPECT_EQ(reply.body, R"({"item":null})") << target;
  }

  // Written differently but with the same key; the first url pair wins.
  RawReply found =
      server.ask("GET", "/api/lookup?url=https%3A%2F%2Fexample.com%2Fpage&url=https%3A%2F%2Fexample.org%2F");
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

// Returns void because ASSERT_FALSE needs it; a failure there leaves this helper only, and the
// calling test runs on.
void add_tagged(TestApp& t, const std::string& title, const std::string& tags) {
  ItemFile item;
  item.kind = "note";
  item.title = title;
  item.tags = tags;
  ASSERT_FALSE(t.add_item(item).empty());
}

TEST(ExtensionRoutes, TagsAndSuggestions) {
  ApiServer server;
  EXPECT_EQ(server.ask("GET", "/api/tags").body, "[]");
  EXPECT_EQ(server.ask("GET", "/api/suggest").body, "[]");
  add_tagged(server.t, "Sourdough starter", "baking bread");
  add_tagged(server.t, "Rye loaf", "bread \xC3\xA9t\xC3\xA9");
  // "bread" is on both items but is listed once. The accented tag comes last because its first
  // byte, C3, is above every ASCII letter.
  EXPECT_EQ(server.ask("GET", "/api/tags").body, "[\"baking\",\"bread\",\"\xC3\xA9t\xC3\xA9\"]");
  RawReply suggested =
      server.ask("GET", "/api/suggest?title=x&title=Baking+bread+at+home&url=https%3A%2F%2Fexample.com%2F");
  ASSERT_EQ(suggested.status, 200);
  auto list = nlohmann::json::parse(suggested.body);
  ASSERT_TRUE(list.is_array());
  std::vector<std::string> tags;
  for (const auto& s : list) {
    // Exactly two fields, strong and tag, so a field added to the route's answer fails here.
    ASSERT_EQ(s.size(), 2u);
    ASSERT_TRUE(s["strong"].is_boolean());
    tags.push_back(s["tag"]);
  }
  // The last title pair is the one read: its words name both library tags.
  EXPECT_NE(std::find(tags.begin(), tags.end(), "baking"), tags.end()) << suggested.body;
  EXPECT_NE(std::find(tags.begin(), tags.end(), "bread"), tags.end()) << suggested.body;
  // rfind with position 0 can match only at the start, which makes this a prefix check: "strong"
  // is written before "tag".
  EXPECT_EQ(suggested.body.rfind(R"([{"strong":)", 0), 0u);
}

// Saving through the API: pages come from a loopback server through the test client.
struct SaveRouteTest : ::testing::Test {
  // Members are built in this order and destroyed in reverse. The services below point at pages
  // and client, so both must be declared before services and server.
  HttpServer pages;
  std::shared_ptr<FakeResolver> resolver = std::make_shared<FakeResolver>();
  std::shared_ptr<RoutingConnector> connector = std::make_shared<RoutingConnector>();
  web::HttpClient client{web::HttpClientConfig{web::kUserAgent, std::chrono::milliseconds(3000), 10}, resolver,
                         connector};
  // Built by a lambda run in the initializer, because the server's routes need the finished
  // services. It stores the address of client, not a copy.
  CaptureServices services = [this] {
    CaptureServices s;
    s.client = &client;
    // Video and post lookups are pointed at the loopback server too, in place of the public
    // services.
    s.video.youtube_oembed_origin = pages.url("/yt");
    s.video.vimeo_oembed_origin = pages.url("/vimeo");
    s.x.syndication_origin = pages.origin();
    return s;
  }();
  ApiServer server{server::extension_routes(services)};
  // Runs before any member is destroyed, so jobs still at work finish while the client and the
  // page server they may use exist.
  ~SaveRouteTest() override { server.t.jobs.wait_idle(); }
};

TEST_F(SaveRouteTest, SavesAndFindsTheDuplicate) {
  pages.route("/article", ScriptedResponse{200,
                                           {{"Content-Type", "text/html"}},
                                           "<html><head><title>An article</title></head><body>Hi</body></html>"});
  // "extra" is a key the test made up, with the array [1,2] as its value; the 200 below shows that
  // unknown keys do not spoil a save.
  const std::string body =
      nlohmann::json{{"kind", "bookmark"}, {"url", pages.url("/article")}, {"extra", {1, 2}}}.dump();
  RawReply first = server.ask("POST", "/api/save", body);
  ASSERT_EQ(first.status, 200) << first.body;
  auto reply = nlohmann::json::parse(first.body);
  const std::string id = reply["id"];
  // The id is new on every run, so it is read from the reply and put back into the exact text
  // expected.
  EXPECT_EQ(first.body, R"({"duplicate":false,"id":")" + id + R"(","ok":true})");
  EXPECT_EQ(server.t.items_changed().size(), 1u);

  // The same body again creates no second item: the reply has the first id with duplicate set to
  // true.
  RawReply again = server.ask("POST", "/api/save", body);
  EXPECT_EQ(again.body, R"({"duplicate":true,"id":")" + id + R"(","ok":true})");

  // The page address holds ":" and "/", so it is encoded to travel as one query value. The save
  // gave no title; the one found here comes from the fetched page.
  RawReply lookup = server.ask("GET", "/api/lookup?url=" + web::form_urlencode(pages.url("/article")));
  EXPECT_EQ(nlohmann::json::parse(lookup.body)["item"]["title"], "An article");
}

TEST_F(SaveRouteTest, RefusalsAndFaultyBodies) {
  struct Case {
    std::string body;
    std::string reply;  // exact, or a prefix when it ends with "*"
  };
  // The first two bodies parse and are refused for their content, with an exact message. The
  // others fail as JSON input: a null where text belongs, a repeated key, nothing, only white
  // space, and a bare number. Their messages are compared only up to "bad JSON: ".
  const std::vector<Case> cases = {
      {"{}", R"({"error":"unknown kind ''"})"},
      {R"({"kind":"bookmark","url":"ftp://example.com/"})",
       R"({"error":"Only web pages (http and https links) can be saved as bookmarks."})"},
      {R"({"url":null})", R"({"error":"bad JSON: *)"},
      {R"({"kind":"bookmark","kind":"note"})", R"({"error":"bad JSON: *)"},
      {"", R"({"error":"bad JSON: *)"},
      {"  \n ", R"({"error":"bad JSON: *)"},
      {"5", R"({"error":"bad JSON: *)"},
  };
  for (const auto& c : cases) {
    RawReply reply = server.ask("POST", "/api/save", c.body);
    EXPECT_EQ(reply.status, 400) << c.body;
    // The star is a marker, not part of the reply: it is cut off and the rest must open the body.
    if (c.reply.back() == '*')
      EXPECT_EQ(reply.body.rfind(c.reply.substr(0, c.reply.size() - 1), 0), 0u) << c.body << " -> " << reply.body;
    else
      EXPECT_EQ(reply.body, c.reply) << c.body;
  }
  // The prefix check above does not see the detail, so this makes sure the message names the
  // repeated key.
  EXPECT_NE(server.ask("POST", "/api/save", R"({"kind":"bookmark","kind":"note"})").body.find("kind"),
            std::string::npos);
  // Routes are keyed by method and path together, so a known path with the wrong method is
  // answered 404, not 405.
  EXPECT_EQ(server.ask("GET", "/api/save").status, 404);
  EXPECT_EQ(server.ask("POST", "/api/tags").status, 404);
  // None of the refused requests may have announced a changed item.
  EXPECT_TRUE(server.t.items_changed().empty());
}

TEST(ExtensionRoutes, QueryParameters) {
  // For url the first pair wins, while query_params below keeps the last value of a repeated name.
  EXPECT_EQ(server::find_url_param("url=a&url=b"), "a");
  // A name without "=" counts as present but empty, unlike an absent one, which gives nullopt.
  EXPECT_EQ(server::find_url_param("x=1&url"), "");
  EXPECT_EQ(server::find_url_param("x=1"), std::nullopt);
  // Names are decoded before they are compared: %72 is "r". In the value "+" becomes a space,
  // while %2B stays a real plus.
  EXPECT_EQ(server::find_url_param("u%72l=a+b%2Bc"), "a b+c");
  // Also covers an empty pair between two "&", which is skipped, and the byte FF, which is not
  // valid UTF-8 and comes out as the replacement character U+FFFD.
  auto params = server::query_params("title=a&title=b&&description=x+y&url=%FF");
  EXPECT_EQ(server::param_or_empty(params, "title"), "b");
  EXPECT_EQ(server::param_or_empty(params, "description"), "x y");
  EXPECT_EQ(server::param_or_empty(params, "url"), "\xEF\xBF\xBD");
  EXPECT_EQ(server::param_or_empty(params, "missing"), "");
}

}  // namespace
}  // namespace pebblenook::testing
