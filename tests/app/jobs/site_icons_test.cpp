/*
 * Tests the site icons from end to end: listing the icon files of a folder, the job that asks the
 * domains of a library's items for icons, the answer with their colours, and the command's
 * registration. In the job tests a real HttpClient gets its names from a fake resolver and its
 * connections from a routing connector that leads to a loopback server. A test writes item files,
 * calls rescan() to index them and then run_job(), and reads the outcome from the icons_asked
 * table, the assets folder, the server's requests and the shell's events.
 */
#include "web/site_icons.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/app.h"
#include "app/commands/command_table.h"
#include "app/commands/site_icons_commands.h"
#include "app/jobs/site_icons_job.h"
#include "support/fake_clock.h"
#include "support/fake_net.h"
#include "support/fake_shell.h"
#include "support/http_server.h"
#include "support/library_fixture.h"
#include "support/pictures.h"
#include "web/http_client.h"

namespace pebblenook::web {
namespace {

using testing::HttpServer;
using testing::ip;
using testing::ScriptedResponse;
namespace fs = std::filesystem;

TEST(ListSiteIcons, KeepsOnlyIconFiles) {
  testing::TempDir dir;
  testing::write_file(dir / "site-example.com.png", "x");
  testing::write_file(dir / "photo.jpg", "x");
  testing::write_file(dir / "site-a..b.png", "x");
  testing::write_file(dir / "site-.x.png", "x");
  testing::write_file(dir / "site-noext", "x");
  testing::write_file(dir / "site-under_score.org.png", "x");
  // The size limit is inclusive: 1,048,576 bytes is listed, one byte more is not.
  testing::write_file(dir / "site-exact.org.ico", std::string(1024 * 1024, 'a'));
  testing::write_file(dir / "site-big.org.ico", std::string(1024 * 1024 + 1, 'a'));
  // The byte 0xFF occurs in no valid UTF-8 text, so this name can't be passed on as a domain.
  testing::write_file(dir / "site-bad\xFF.org.png", "x");
  // Well-formed names are not enough: a folder is left out, and so is a link, even one whose
  // target is itself listed.
  fs::create_directory(dir / "site-b.org.png");
  fs::create_symlink(dir / "site-example.com.png", dir / "site-link.org.png");
  auto icons = list_site_icons(dir.str());
  std::map<std::string, std::string> want = {{"example.com", "site-example.com.png"},
                                             {"exact.org", "site-exact.org.ico"}};
  EXPECT_EQ(icons, want);
  EXPECT_TRUE(list_site_icons((dir / "missing").string()).empty());
  EXPECT_TRUE(list_site_icons((dir / "photo.jpg").string()).empty());  // a file, not a folder
}

// A library whose items link to sites that answer from loopback.
class SiteIconsJob : public ::testing::Test {
 protected:
  void SetUp() override {
    // A proxy set in the environment of the machine could otherwise draw requests away from the
    // loopback server.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
    connector->route_everything_else(server.port());
    // Only these two names resolve at first; a test that needs another host to answer adds it to
    // the resolver.
    for (const char* host : {"one.example", "two.example"}) resolver->answer(host, {ip("93.184.216.34")});
    server.route("/", [](const testing::RecordedRequest& r) {
      if (r.header("Host") == "one.example") return ScriptedResponse{200, {}, "<link rel=icon href=/i.png>"};
      return ScriptedResponse{200, {}, "<title>no icon</title>"};
    });
    server.route("/i.png", ScriptedResponse{200, {}, testing::solid_png(4, 4, {10, 200, 10})});
  }

  void add_item(const std::string& id, const std::string& url) {
    testing::write_item(lib.items(), id, "url: \"" + url + "\"");
  }
  // ASSERT_TRUE in a helper returns from the helper only, so the calling test goes on after a
  // failed sync. The hold on the state ends with the helper, before the job needs it.
  void rescan() {
    auto locked = state.lock();
    ASSERT_TRUE(initial_sync(*locked).ok());
  }
  void run_job() { site_icons_job(app, SiteIconsJobOptions{&client, "http"}); }
  // Takes the state lock itself, so call it with no hold open. The order by domain lets a test
  // compare the whole vector.
  std::vector<std::string> asked_domains() {
    std::vector<std::string> out;
    auto locked = state.lock();
    auto stmt = locked->db.prepare("SELECT domain FROM icons_asked ORDER BY domain");
    while (*stmt->step()) out.push_back(stmt->column_text(0));
    return out;
  }
  // Counts requests for "/" only: the job asks a domain's front page, whatever path the items link
  // to, and icon downloads are not counted.
  size_t page_requests(const std::string& host) {
    size_t n = 0;
    for (const auto& r : server.requests())
      if (r.target == "/" && r.header("Host") == host) ++n;
    return n;
  }

  // The order matters: members are built from top to bottom and destroyed in reverse. The app is
  // built from those above it, and the server goes before the state that a handler may lock.
  testing::TestLibrary lib;
  testing::FakeShell shell;
  AppState state{lib.open()};
  testing::FakeClock clock;
  Jobs jobs;
  App app{shell, state, clock, jobs, lib.data(), ""};
  HttpServer server;
  std::shared_ptr<testing::FakeResolver> resolver = std::make_shared<testing::FakeResolver>();
  std::shared_ptr<testing::RoutingConnector> connector = std::make_shared<testing::RoutingConnector>();
  // A limit far above what a loopback answer needs, even on a loaded machine: a fetch that ran
  // out would record nothing and fail the test by timing, not by behaviour.
  HttpClient client{HttpClientConfig{kUserAgent, std::chrono::milliseconds(120'000), 10}, resolver, connector};
};

TEST_F(SiteIconsJob, FetchesRecordsAndAsksAgainAfterThirtyDays) {
  add_item("a", "https://www.one.example/page");
  add_item("b", "https://two.example/x");
  add_item("c", "https://one.example/other");
  rescan();
  run_job();
  EXPECT_TRUE(fs::exists(fs::path(lib.root()) / "assets" / "site-one.example.png"));
  EXPECT_EQ(asked_domains(), (std::vector<std::string>{"one.example", "two.example"}));
  EXPECT_EQ(shell.events_named("site-icons").size(), 1u);
  EXPECT_EQ(page_requests("one.example"), 1u);

  clock.advance(kIconsReaskMs - 1);  // within the window: nothing is asked
  run_job();
  EXPECT_EQ(page_requests("two.example"), 1u);
  clock.advance(2);  // past it: only the domain without an icon file is asked again
  run_job();
  EXPECT_EQ(page_requests("two.example"), 2u);
  EXPECT_EQ(page_requests("one.example"), 1u);
  // One event for each of the three passes, including the second, which asked nothing.
  EXPECT_EQ(shell.events_named("site-icons").size(), 3u);
}

TEST_F(SiteIconsJob, RecordsNothingWhenNoSiteAnswers) {
  add_item("a", "https://unreachable.example/");
  rescan();
  run_job();
  // A failed fetch leaves no row, so the thirty-day wait doesn't start and the next pass can ask
  // without the clock moving.
  EXPECT_TRUE(asked_domains().empty());
  EXPECT_EQ(shell.events_named("site-icons").size(), 1u);
  resolver->answer("unreachable.example", {ip("93.184.216.34")});
  run_job();  // the same domain is tried again at once
  EXPECT_EQ(asked_domains(), std::vector<std::string>{"unreachable.example"});
}

TEST_F(SiteIconsJob, LibrarySwitchedDuringThePassRecordsNothing) {
  add_item("a", "https://two.example/");
  rescan();
  // Shared with the handler: the server's thread may still be opening it after the job returns
  // (say the fetch ran past its limit), and must never find it gone.
  auto other = std::make_shared<testing::TestLibrary>();
  testing::write_item(other->items(), "b", "url: \"https://elsewhere.example/\"");
  // The handler runs on the server's thread and needs the state lock, so the job must not hold
  // that lock while it fetches.
  server.route("/", [this, other](const testing::RecordedRequest&) {
    *state.lock() = other->open();  // the user opens another library while the workers fetch
    return ScriptedResponse{200, {}, "<title>no icon</title>"};
  });
  run_job();
  auto locked = state.lock();
  // Shows that the switch did take place; otherwise the zero below, counted in the newly opened
  // library, would prove nothing.
  EXPECT_EQ(locked->root, other->root());
  EXPECT_EQ(*locked->db.query_int("SELECT count(*) FROM icons_asked"), 0);
  EXPECT_EQ(shell.events_named("site-icons").size(), 1u);
}

TEST_F(SiteIconsJob, LibraryWithoutDomainsStillAnnounces) {
  testing::write_item(lib.items(), "note", "title: \"A note\"");
  rescan();
  run_job();
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_EQ(shell.events_named("site-icons").size(), 1u);
}

TEST_F(SiteIconsJob, AnswerListsIconsWithTheirColour) {
  EXPECT_EQ(site_icons_answer(app), nlohmann::ordered_json::object());
  fs::path assets = fs::path(lib.root()) / "assets";
  testing::write_file(assets / "site-red.example.png", testing::solid_png(8, 8, {255, 0, 0}));
  testing::write_file(assets / "site-vector.example.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>");
  auto answer = site_icons_answer(app);
  ASSERT_EQ(answer.size(), 2u);
  // Comparing the dumped text also fixes the order of the keys, path before color.
  EXPECT_EQ(
      answer["red.example"].dump(),
      nlohmann::ordered_json({{"path", (assets / "site-red.example.png").string()}, {"color", "#ff0000"}}).dump());
  // An SVG icon keeps its entry, with an empty string for the colour.
  EXPECT_EQ(answer["vector.example"]["color"], "");
}

TEST(SiteIconsCommand, RegisteredAsAsynchronous) {
  CommandTable table;
  register_site_icons_commands(table);
  const Command* command = table.find("site_icons");
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->kind, CommandKind::Async);
}

}  // namespace
}  // namespace pebblenook::web
