/*
 * Runs the previews maintenance job against a loopback server and checks what it writes into item
 * files, the assets folder and the tables of addresses already asked. The fixture points the video
 * and post services and some public-looking hosts at that server, so each test scripts its answers
 * by path. A test adds items, calls run() on its own thread and reads the items back. Some route
 * handlers edit the item while the job waits for the answer, to check that newer user data wins
 * over fetched data. Others compare requests and rows across runs, to see what is tried again.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/jobs/previews_job.h"
#include "library/item_store.h"
#include "markdown/item_file.h"
#include "support/fake_net.h"
#include "support/http_server.h"
#include "support/pictures.h"
#include "support/test_app.h"

namespace pebblenook {
namespace {

using testing::FakeResolver;
using testing::HttpServer;
using testing::ip;
using testing::RecordedRequest;
using testing::RoutingConnector;
using testing::ScriptedResponse;

ScriptedResponse html(std::string body) {
  return ScriptedResponse{200, {{"Content-Type", "text/html"}}, std::move(body)};
}
ScriptedResponse png(std::string bytes) {
  return ScriptedResponse{200, {{"Content-Type", "image/png"}}, std::move(bytes)};
}

// Every public name the job asks for resolves to one public address that the connector routes to
// the loopback server; "nowhere.example" resolves to nothing (as without a network).
struct PreviewsTest : ::testing::Test {
  testing::TestApp t;
  HttpServer server;
  std::shared_ptr<FakeResolver> resolver = std::make_shared<FakeResolver>();
  std::shared_ptr<RoutingConnector> connector = std::make_shared<RoutingConnector>();
  // A limit far above what a loopback answer needs, even on a loaded machine: the tests judge
  // what a fetch brings, never how soon it came.
  web::HttpClient client{web::HttpClientConfig{web::kUserAgent, std::chrono::milliseconds(120'000), 10}, resolver,
                         connector};
  PreviewsServices services;

  PreviewsTest() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      unsetenv(name);
    for (const char* host : {"site.example", "thumbs.example", "pictures.example", "syndication.example"})
      resolver->answer(host, {ip("93.184.216.34")});
    connector->route_address(ip("93.184.216.34"), server.port());
    // The services keep a plain pointer to the fixture's client, so the client has to outlive
    // every run that uses them.
    services.client = &client;
    // The origins are prefixes that the job extends: with "/yt" in front, the video details
    // request arrives at the server as /yt/oembed.
    services.video.youtube_oembed_origin = server.url("/yt");
    services.video.youtube_thumbnail_origin = host_url("thumbs.example", "");
    services.x.syndication_origin = host_url("syndication.example", "");
  }
  // Waits for background jobs while the server, client and app they may use still exist.
  ~PreviewsTest() override { t.jobs.wait_idle(); }

  std::string host_url(const std::string& host, const std::string& path) const {
    return "http://" + host + ":" + std::to_string(server.port()) + path;
  }
  std::string add(ItemFile item) {
    if (item.kind.empty()) item.kind = "bookmark";
    return t.add_item(std::move(item));
  }
  // An unreadable item fails the test but gives an empty ItemFile, so the checks that follow can
  // still run.
  ItemFile file(const std::string& id) {
    auto item = read_item_file(t.root(), id);
    EXPECT_TRUE(item) << item.error();
    return item ? *item : ItemFile{};
  }
  std::filesystem::path asset(const std::string& name) const {
    return std::filesystem::path(t.root()) / "assets" / name;
  }
  // Counts regular files only. The assets folder must exist, or the directory iterator throws.
  size_t asset_count() const {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(t.root()) / "assets"))
      n += e.is_regular_file();
    return n;
  }
  // A table name cannot be a bound parameter, so it is joined into the query; callers pass fixed
  // names.
  int64_t asked_rows(const std::string& table) {
    auto lock = t.state.lock();
    return *lock->db.query_int("SELECT count(*) FROM " + table);
  }
  void run() { previews_maintenance_job(t.app, services); }
};

TEST_F(PreviewsTest, EmptyLibraryDoesNothing) {
  run();
  EXPECT_TRUE(t.shell.events().empty());
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(PreviewsTest, YoutubeTitleDescriptionAndThumbnail) {
  server.route("/yt/oembed", ScriptedResponse{200, {}, R"({"title":"  A clip  ","author_name":"Ann"})"});
  server.route("/vi/abcdefghijk/maxresdefault.jpg", png(testing::solid_png(16, 9, {250, 0, 0})));
  ItemFile generic;
  generic.url = "https://www.youtube.com/watch?v=abcdefghijk";
  // This title and description are the site's generic ones, which the job may replace. The second
  // item has a description of its own and an empty title, so only its title may be filled.
  generic.title = "YouTube";
  generic.description = "Enjoy the videos and music you love, upload original content";
  const std::string id = add(generic);
  ItemFile own;
  own.url = "https://www.youtube.com/watch?v=abcdefghijk&t=5";
  own.title = "";
  own.description = "My own words";
  const std::string own_id = add(own);

  run();
  ItemFile repaired = file(id);
  // The spaces around the title in the reply are trimmed, and the description is built from
  // author_name.
  EXPECT_EQ(repaired.title, "A clip");
  EXPECT_EQ(repaired.description, "Video by Ann");
  EXPECT_FALSE(repaired.image_file.empty());
  EXPECT_EQ(repaired.image_url, host_url("thumbs.example", "/vi/abcdefghijk/maxresdefault.jpg"));
  // The colour comes from the fetched thumbnail, which is plain {250, 0, 0}: 250 is fa in
  // hexadecimal.
  EXPECT_EQ(repaired.colors, std::vector<std::string>{"#fa0000"});
  EXPECT_TRUE(std::filesystem::exists(asset(repaired.image_file)));
  EXPECT_EQ(file(own_id).description, "My own words");
  EXPECT_EQ(file(own_id).title, "A clip");
  auto events = t.items_changed();
  ASSERT_FALSE(events.empty());
  // Only the first event is examined; it covers both items, as each got new text.
  EXPECT_EQ(events[0].payload.dump(), R"({"saved":null,"duplicate":false,"synced":2,"quiet":true})");
}

nlohmann::json post_reply(const std::string& text) {
  return {{"__typename", "Tweet"}, {"text", text}, {"user", {{"name", "Bob"}, {"screen_name", "bob"}}}};
}

TEST_F(PreviewsTest, PostDetailsKeepTheStoredPicture) {
  server.route("/tweet-result", ScriptedResponse{200, {}, post_reply("Look at this\n\nsecond line").dump()});
  testing::write_file(asset("shot.png"), testing::solid_png(4, 4, {0, 0, 200}));
  ItemFile post;
  post.url = "https://x.com/bob/status/123";
  // A title equal to the URL counts as no title, so the post's first line replaces it. The other
  // item's "My title" is kept, while its empty description is still filled.
  post.title = post.url;
  post.image_file = "shot.png";
  post.image_url = "";
  const std::string id = add(post);
  ItemFile kept_title;
  kept_title.url = "https://twitter.com/bob/status/124";
  kept_title.title = "My title";
  const std::string kept_id = add(kept_title);

  run();
  ItemFile done = file(id);
  EXPECT_EQ(done.title, "Look at this");
  EXPECT_EQ(done.description, "Post by Bob (@bob)");
  // The content keeps the whole post with its blank line; the title took the first line alone.
  EXPECT_EQ(done.content, "Look at this\n\nsecond line");
  // The post has no picture, but the item's own (the extension's screenshot, say) stays.
  EXPECT_EQ(done.image_file, "shot.png");
  EXPECT_TRUE(std::filesystem::exists(asset("shot.png")));
  EXPECT_EQ(file(kept_id).title, "My title");
  EXPECT_EQ(file(kept_id).description, "Post by Bob (@bob)");
  EXPECT_EQ(asked_rows("tweets_asked"), 2);
}

TEST_F(PreviewsTest, PostPassLeavesTextTypedWhileItFetched) {
  ItemFile post;
  post.url = "https://x.com/bob/status/125";
  post.title = "x";
  const std::string id = add(post);
  // While the post is being fetched the user writes into the item.
  server.route("/tweet-result", [this, id](const RecordedRequest&) {
    // The handler runs while the job waits for this answer. The job must therefore not hold the
    // state lock during a fetch, or the two would wait for each other for ever.
    auto lock = t.state.lock();
    auto item = read_item_file(t.root(), id);
    item->content = "my own words";
    EXPECT_TRUE(store_item_file(lock.library(), id, *item));
    return ScriptedResponse{200, {}, post_reply("From the post").dump()};
  });
  run();
  ItemFile after = file(id);
  EXPECT_EQ(after.content, "my own words");
  // The fetched details are dropped as a whole: even the description, which the user left empty,
  // is not filled. The post still counts as asked, so it is not fetched again.
  EXPECT_EQ(after.description, "");
  EXPECT_EQ(asked_rows("tweets_asked"), 1);
}

TEST_F(PreviewsTest, FailedPostsAreAskedTwentyAtATime) {
  for (int i = 0; i < 25; ++i) {
    ItemFile post;
    post.url = "https://x.com/bob/status/" + std::to_string(1000 + i);
    // Gives each post its own creation time, one millisecond apart, so that no two of them tie.
    post.created_at = 1'700'000'000'000 + i;
    add(post);
  }
  run();  // /tweet-result answers 404
  // A failed answer is recorded too. The second run therefore takes the remaining five instead of
  // the same twenty.
  EXPECT_EQ(asked_rows("tweets_asked"), 20);
  run();
  EXPECT_EQ(asked_rows("tweets_asked"), 25);
  // Counting the requests as well shows that no post was asked twice: 20 in the first run and 5 in
  // the second. Other requests the job may send are left out by the prefix.
  size_t asked = 0;
  for (const auto& r : server.requests()) asked += r.target.starts_with("/tweet-result");
  EXPECT_EQ(asked, 25u);
}

TEST_F(PreviewsTest, PicturesFromPages) {
  server.route("/article",
               html("<head><meta property=og:image content=\"" + host_url("pictures.example", "/cover.png") +
                    "\"><meta name=description content=\" About it \"><title>T</title></head>"));
  server.route("/cover.png", png(testing::solid_png(8, 8, {0, 200, 0})));
  // The item starts without a picture or description. The page supplies both, the picture from a
  // different host than the page, and the description has its outer spaces trimmed.
  ItemFile page;
  page.url = host_url("site.example", "/article");
  page.title = "Article";
  const std::string id = add(page);
  run();
  ItemFile done = file(id);
  EXPECT_FALSE(done.image_file.empty());
  EXPECT_EQ(done.image_url, host_url("pictures.example", "/cover.png"));
  EXPECT_EQ(done.description, "About it");
  EXPECT_EQ(asked_rows("previews_asked"), 1);
  EXPECT_EQ(t.items_changed().size(), 1u);
}

TEST_F(PreviewsTest, APageThatAnsweredWithAnErrorCountsAsTried) {
  // One dead link (404) and one site that cannot be reached: the dead link was tried, so the
  // batch is recorded and later runs move on to other bookmarks.
  ItemFile dead;
  dead.url = host_url("site.example", "/gone");
  add(dead);
  ItemFile unreachable;
  unreachable.url = "http://nowhere.example/page";
  add(unreachable);
  run();
  // Both bookmarks are recorded, the unreachable one included, because the 404 proves that the
  // network was there.
  EXPECT_EQ(asked_rows("previews_asked"), 2);
  const size_t requests = server.request_count();
  run();
  EXPECT_EQ(server.request_count(), requests);
}

TEST_F(PreviewsTest, NothingRecordedWhenNoSiteCouldBeReached) {
  for (const char* url : {"http://nowhere.example/a", "http://nowhere.example/b"}) {
    ItemFile item;
    item.url = url;
    add(item);
  }
  // With no answer from any host the network itself may be down. Leaving the table empty keeps
  // both bookmarks due for a later run.
  run();
  EXPECT_EQ(asked_rows("previews_asked"), 0);
  EXPECT_TRUE(t.shell.events().empty());
}

TEST_F(PreviewsTest, PictureFoundMeanwhileStays) {
  testing::write_file(asset("mine.png"), testing::solid_png(4, 4, {9, 9, 9}));
  ItemFile page;
  page.url = host_url("site.example", "/slow");
  // The item already names its picture but has no stored file, so the picture can be fetched
  // without a page that mentions it; /slow has no route.
  page.image_url = host_url("pictures.example", "/cover.png");
  const std::string id = add(page);
  server.route("/cover.png", [this, id](const RecordedRequest&) {
    auto lock = t.state.lock();
    auto item = read_item_file(t.root(), id);
    // The item gains a picture after the job chose it but before the download is complete, so the
    // job has to look at the item again before storing its own.
    item->image_file = "mine.png";
    EXPECT_TRUE(store_item_file(lock.library(), id, *item));
    return png(testing::solid_png(8, 8, {0, 0, 250}));
  });
  run();
  EXPECT_EQ(file(id).image_file, "mine.png");
  EXPECT_EQ(asset_count(), 1u);  // the newly fetched copy went again
  // The address counts as asked although its picture was discarded.
  EXPECT_EQ(asked_rows("previews_asked"), 1);
}

}  // namespace
}  // namespace pebblenook
