/*
 * Runs check_links against a loopback HTTP server and checks the stored statuses, the returned
 * counts and the events. The fixture scripts the server's answers and gives the client a fake
 * resolver and connector, so a test decides which hosts exist and which ports answer. A test
 * bookmarks its URLs, calls check_links directly, then reads link_status back through statuses().
 * Whether an unreachable host counts as broken depends on the rest of the run, so several tests
 * pair it with a link that answers.
 */
#include <gtest/gtest.h>

#include <map>

#include "app/jobs/link_check.h"
#include "markdown/item_file.h"
#include "support/command_call.h"
#include "support/fake_net.h"
#include "support/http_server.h"
#include "support/test_app.h"

namespace pebblenook {
namespace {

using testing::FakeResolver;
using testing::HttpServer;
using testing::ip;
using testing::RoutingConnector;
using testing::ScriptedResponse;

// Links name hosts that the fake resolver answers with a public address, which the connector
// routes to the loopback server; "nowhere.example" resolves to nothing.
struct LinkCheckTest : ::testing::Test {
  testing::TestApp t;
  HttpServer server;
  std::shared_ptr<FakeResolver> resolver = std::make_shared<FakeResolver>();
  std::shared_ptr<RoutingConnector> connector = std::make_shared<RoutingConnector>();
  // Must stay below resolver and connector: members are initialised in declaration order, and this
  // initialiser copies both pointers.
  web::HttpClient client{web::HttpClientConfig{web::kUserAgent, std::chrono::milliseconds(3000), 10}, resolver,
                         connector};

  LinkCheckTest() {
    // A proxy configured on the machine must not come between the client and the fake connector.
    // Both spellings are cleared because environment names are case-sensitive.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      unsetenv(name);
    resolver->answer("site.example", {ip("93.184.216.34")});
    connector->route_address(ip("93.184.216.34"), server.port());
    server.route("/ok", ScriptedResponse{200, {}, "fine"});
    server.route("/gone", ScriptedResponse{404, {}, ""});
    server.route("/removed", ScriptedResponse{410, {}, ""});
    server.route("/failing", ScriptedResponse{500, {}, ""});
    server.route("/forbidden", ScriptedResponse{403, {}, ""});
    server.route("/to-gone", ScriptedResponse{301, {{"Location", "/gone"}}, ""});
    // /hop0 to /hop10 each redirect to the next, so starting at /hop0 takes eleven redirects to
    // reach the 200 at /hop11.
    for (int i = 0; i < 11; ++i)
      server.route("/hop" + std::to_string(i),
                   ScriptedResponse{302, {{"Location", "/hop" + std::to_string(i + 1)}}, ""});
    server.route("/hop11", ScriptedResponse{200, {}, ""});
  }
  // Runs before the members are destroyed, so background jobs finish while the app and server
  // still exist.
  ~LinkCheckTest() override { t.jobs.wait_idle(); }

  std::string site(const std::string& path) { return "http://site.example:" + std::to_string(server.port()) + path; }
  // The ASSERT inside returns from this helper alone; the calling test goes on after a failure.
  void bookmark(const std::string& url, const std::string& kind = "bookmark") {
    ItemFile item;
    item.kind = kind;
    item.url = url;
    item.title = url;
    ASSERT_FALSE(t.add_item(item).empty());
  }
  // The join leaves out items without a link_status row, so a URL absent from the map has no
  // recorded status.
  std::map<std::string, std::string> statuses() {
    std::map<std::string, std::string> out;
    auto lock = t.state.lock();
    auto stmt = lock->db.prepare(
        "SELECT items.url, link_status.status FROM link_status JOIN items USING (url_key) ORDER BY items.url");
    while (*stmt->step()) out[stmt->column_text(0)] = stmt->column_text(1);
    return out;
  }
};

TEST_F(LinkCheckTest, StatusesOfEveryOutcome) {
  const std::map<std::string, std::string> expected = {
      {site("/ok"), "ok"},
      {site("/gone"), "broken"},
      {site("/removed"), "broken"},
      {site("/failing"), "unknown"},
      {site("/forbidden"), "unknown"},
      {site("/to-gone"), "broken"},
      {site("/hop0"), "unknown"},  // eleven redirects
      {"http://nowhere.example/page", "broken"},
  };
  for (const auto& [url, status] : expected) bookmark(url);
  // Notes are not checked even when they carry a URL: the total stays 8 and no status appears for
  // this one.
  bookmark(site("/note-only"), "note");

  auto result = check_links(t.app, &client);
  ASSERT_TRUE(result) << result.error();
  // The four broken links are /gone, /removed, /to-gone and the unresolvable host. The 500, the
  // 403 and the long redirect chain are unknown and stay out of the count.
  EXPECT_EQ(serialize_link_check_progress(*result).dump(), R"({"done":8,"total":8,"broken":4,"offline":false})");
  EXPECT_EQ(statuses(), expected);
  auto changed = t.items_changed();
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].payload.dump(), R"({"saved":null,"duplicate":false,"synced":0,"quiet":true})");
  auto progress = t.shell.events_named("link-check");
  // Eight links never reach a tenth, so the single event is the final one. It carries broken 0;
  // the count of four is in the returned value.
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].payload.dump(), R"({"done":8,"total":8,"broken":0,"offline":false})");
}

TEST_F(LinkCheckTest, OfflineWhenNothingCouldBeReached) {
  bookmark(site("/ok"));
  ASSERT_TRUE(check_links(t.app, &client));
  ASSERT_EQ(statuses().at(site("/ok")), "ok");
  // Drops the first run's events, so the last check sees the offline run alone.
  t.shell.clear_events();

  // The cable is pulled: no name resolves.
  resolver->answer("site.example", {});
  bookmark("http://nowhere.example/a");
  auto result = check_links(t.app, &client);
  ASSERT_TRUE(result);
  // Both links count as done although neither was reached, and broken stays 0 because an offline
  // run judges no link.
  EXPECT_EQ(serialize_link_check_progress(*result).dump(), R"({"done":2,"total":2,"broken":0,"offline":true})");
  EXPECT_EQ(statuses().at(site("/ok")), "ok");  // the old status stands
  EXPECT_EQ(statuses().count("http://nowhere.example/a"), 0u);
  EXPECT_TRUE(t.items_changed().empty());
}

TEST_F(LinkCheckTest, RefusedConnectionsAreUnreachable) {
  // A public name whose address leads to a closed loopback port.
  uint16_t closed;
  {
    // The inner scope destroys the server, which frees its port while the number is kept.
    HttpServer gone;
    closed = gone.port();
  }
  resolver->answer("closed.example", {ip("93.184.216.35")});
  connector->route_address(ip("93.184.216.35"), closed);
  bookmark("http://closed.example/");
  // This link answers, which shows that the network works. Without it the run would count as
  // offline and the refused link would get no status.
  bookmark(site("/ok"));
  auto result = check_links(t.app, &client);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->broken, 1u);
  EXPECT_EQ(statuses().at("http://closed.example/"), "broken");
}

TEST_F(LinkCheckTest, ProgressEveryTenthAndAtTheEnd) {
  for (int i = 0; i < 25; ++i) bookmark(site("/ok?n=" + std::to_string(i)));
  ASSERT_TRUE(check_links(t.app, &client));
  std::vector<uint64_t> done;
  for (const auto& e : t.shell.events_named("link-check")) done.push_back(e.payload["done"].get<uint64_t>());
  // Sorting makes the test check which counts are reported, not the order in which they arrive.
  std::sort(done.begin(), done.end());
  EXPECT_EQ(done, (std::vector<uint64_t>{10, 20, 25}));
}

TEST_F(LinkCheckTest, OneRequestPerUrlKeyAndEmptyLibraries) {
  // With no links at all the run is not offline. It sends no progress event but still announces
  // one item change.
  auto empty = check_links(t.app, &client);
  ASSERT_TRUE(empty);
  EXPECT_EQ(serialize_link_check_progress(*empty).dump(), R"({"done":0,"total":0,"broken":0,"offline":false})");
  EXPECT_TRUE(t.shell.events_named("link-check").empty());
  EXPECT_EQ(t.items_changed().size(), 1u);

  // The two addresses differ only in utm_source and share one url_key, so they make one link and
  // one request.
  bookmark(site("/ok?utm_source=a"));
  bookmark(site("/ok?utm_source=b"));
  auto result = check_links(t.app, &client);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->total, 1u);
  EXPECT_EQ(server.request_count(), 1u);
  // The smaller of the two links is the one asked.
  EXPECT_EQ(server.requests()[0].target, "/ok?utm_source=a");
}

}  // namespace
}  // namespace pebblenook
