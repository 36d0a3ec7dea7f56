/*
 * Runs save_link against a test app and local HTTP servers, from the link given to the stored
 * item. A test sets routes on the servers, calls the fixture's save(), which waits for the started
 * jobs, and then compares the item, assets/, the change events, the job counts and the requests
 * the servers saw. The tests cover pages, PDFs, videos, posts, screenshots, tags and duplicates,
 * and which picture links may be fetched. The last one switches the library in the middle of a
 * save.
 */
#include "app/capture/save_link.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "library/item.h"
#include "library/assets.h"
#include "library/library.h"
#include "markdown/item_file.h"
#include "support/fake_net.h"
#include "support/http_server.h"
#include "support/pdf.h"
#include "support/pictures.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "web/auto_tag_rules.h"

namespace pebblenook {
namespace {

namespace fs = std::filesystem;
using testing::FakeResolver;
using testing::HttpServer;
using testing::ip;
using testing::RecordedRequest;
using testing::RoutingConnector;
using testing::ScriptedResponse;

ScriptedResponse html(std::string body) {
  return ScriptedResponse{200, {{"Content-Type", "text/html"}}, std::move(body)};
}
ScriptedResponse png(std::string body) {
  return ScriptedResponse{200, {{"Content-Type", "image/png"}}, std::move(body)};
}

// Base64-encodes three bytes into four letters, with "=" for the missing bytes of the last group.
// For "hi", n is 0x686900, whose six-bit groups are 26, 6, 36 and 0: "a", "G", "k", and "=" in
// place of the last, so "aGk=".
std::string data_url(std::string_view bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out = "data:image/png;base64,";
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // The casts to uint8_t matter: where char is signed, a byte such as 0x89 from a PNG signature
    // would be negative and spoil the upper bits of n.
    uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 2]);
    out += alphabet[n >> 18 & 63];
    out += alphabet[n >> 12 & 63];
    out += i + 1 < bytes.size() ? alphabet[n >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
  }
  return out;
}

// Pages the user saves are served from loopback by their literal address (they are fetched
// without the guard). Picture hosts named in pages resolve to a public address that the connector
// routes to the same server; `inside` stands for a machine on the user's network that no saved
// page may make the program reach.
struct SaveLinkTest : ::testing::Test {
  testing::TestApp t;
  HttpServer server;
  HttpServer inside;
  // The resolver and the connector must be declared before the client: members are initialised in
  // the order of their declaration, and the client is built from both.
  std::shared_ptr<FakeResolver> resolver = std::make_shared<FakeResolver>();
  std::shared_ptr<RoutingConnector> connector = std::make_shared<RoutingConnector>();
  // A limit far above what a loopback answer needs, even on a loaded machine: the tests judge
  // what a fetch brings, never how soon it came.
  web::HttpClient client{web::HttpClientConfig{web::kUserAgent, std::chrono::milliseconds(120'000), 10}, resolver,
                         connector};
  CaptureServices services;
  // Guards starts, which the job bodies write and started() reads.
  std::mutex mu;
  std::map<JobId, int> starts;

  SaveLinkTest() {
    // Proxy settings of the machine that runs the tests must not decide where the requests go.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      unsetenv(name);
    connector->route_everything_else(server.port());
    // These names need a public address, or the guard on picture links would refuse them as it
    // refuses private ones.
    for (const char* host : {"pictures.example", "thumbs.example", "www.youtube.com", "vimeo.com"})
      resolver->answer(host, {ip("93.184.216.34")});
    services.client = &client;
    // The path prefixes keep the two oEmbed services apart on one server: their routes are
    // "/yt/oembed" and "/vimeo/api/oembed.json". The thumbnail origin is a named host instead, one
    // the resolver answers with a public address.
    services.video.youtube_oembed_origin = server.url("/yt");
    services.video.vimeo_oembed_origin = server.url("/vimeo");
    services.video.youtube_thumbnail_origin = "http://thumbs.example:" + std::to_string(server.port());
    services.x.syndication_origin = server.origin();
    // The installed bodies only count their starts, so no real indexing or recognition runs in
    // these tests.
    for (JobId id : {JobId::SemanticIndex, JobId::Caption, JobId::SiteIcons, JobId::Colors, JobId::Ocr})
      t.jobs.install(id, [this, id](App&) {
        std::lock_guard lock(mu);
        ++starts[id];
      });
  }
  // The job bodies use mu and starts, which are destroyed before t because they are declared after
  // it. Waiting here keeps a late job from touching them once they are gone.
  ~SaveLinkTest() override { t.jobs.wait_idle(); }

  std::string picture_host(const std::string& path) const {
    return "http://pictures.example:" + std::to_string(server.port()) + path;
  }
  Result<SaveOutcome> save(NewItem item) {
    auto outcome = save_link(t.app, std::move(item), services);
    // Without this wait a test could read the job counts before the jobs had run.
    t.jobs.wait_idle();
    return outcome;
  }
  NewItem bookmark(std::string url) {
    NewItem item;
    item.kind = "bookmark";
    item.url = std::move(url);
    return item;
  }
  Item load(const std::string& id) {
    auto locked = t.state.lock();
    auto item = load_item_full(locked.library(), id);
    EXPECT_TRUE(item) << item.error();
    return item ? *item : Item{};
  }
  size_t requests_for(const HttpServer& s, std::string_view path) const {
    size_t n = 0;
    // The target is compared by its beginning, so a request with a query string counts too, and so
    // does a longer path that begins the same way.
    for (const auto& r : s.requests()) n += r.target.starts_with(path);
    return n;
  }
  int started(JobId id) {
    std::lock_guard lock(mu);
    // A job that never started has no entry yet; operator[] adds one with 0.
    return starts[id];
  }
  // A fatal assertion needs a function that returns void, and here it leaves only this helper: the
  // test goes on after a failure.
  void write_rules(std::vector<Rule> rules) { ASSERT_TRUE(save_rules(t.root(), rules)); }
  size_t asset_count() const {
    size_t n = 0;
    for ([[maybe_unused]] auto& entry : fs::directory_iterator(t.root() + "/assets")) ++n;
    return n;
  }
};

TEST_F(SaveLinkTest, SavesAPageWithItsPictureThenMergesTheSecondSave) {
  server.route("/article", html("<head><title>Widgets weekly</title>"
                                "<meta property=og:description content=\"All about gears\">"
                                "<meta property=og:image content=\"" +
                                picture_host("/cover.png") + "\"></head>"));
  server.route("/cover.png", png(testing::solid_png(12, 8, {200, 100, 50})));
  // The title rule is trimmed and matched without regard to case, so " WIDGETS " finds "Widgets
  // weekly" and gives "gadgets" and "tools". "gears" is found in the page's description and adds
  // "mechanics". The url rule matches nothing, so "x" must not appear among the tags.
  write_rules({{"title", " WIDGETS ", "#Gadgets, tools"}, {"text", "gears", "mechanics"}, {"url", "nothing", "x"}});

  auto first = save(bookmark(server.url("/article")));
  ASSERT_TRUE(first) << first.error();
  EXPECT_FALSE(first->duplicate);
  Item item = load(first->id);
  EXPECT_EQ(item.kind, "bookmark");
  EXPECT_EQ(item.title, "Widgets weekly");
  EXPECT_EQ(item.description, "All about gears");
  EXPECT_EQ(item.tags, "gadgets tools mechanics");
  EXPECT_EQ(item.image_url, picture_host("/cover.png"));
  EXPECT_EQ(item.colors, std::vector<std::string>{"#c86432"});
  ASSERT_TRUE(item.image_path.ends_with(".png"));
  EXPECT_EQ(testing::read_file(item.image_path), testing::solid_png(12, 8, {200, 100, 50}));
  auto events = t.items_changed();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload["saved"]["id"], first->id);
  EXPECT_EQ(events[0].payload["duplicate"], false);
  for (JobId id : {JobId::SemanticIndex, JobId::Caption, JobId::SiteIcons, JobId::Colors}) EXPECT_EQ(started(id), 1);
  // A bookmark's picture starts no Ocr job, unlike the picture of an image or a PDF item.
  EXPECT_EQ(started(JobId::Ocr), 0);

  // The same page behind a tracking parameter: no fetch at all, the existing picture stays, and
  // the note and the new tags join the item.
  NewItem again = bookmark(server.url("/article?utm_source=feed"));
  again.tags = "Reading";
  again.note = "  read on the train ";
  again.image_url = picture_host("/cover.png");
  // A blue picture, so that the unchanged colour and the single file in assets/ below prove that
  // the screenshot was not taken.
  again.screenshot = data_url(testing::solid_png(2, 2, {0, 0, 255}));
  size_t before = server.request_count();
  auto second = save(again);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->id, first->id);
  EXPECT_TRUE(second->duplicate);
  EXPECT_EQ(server.request_count(), before);
  item = load(first->id);
  EXPECT_EQ(item.tags, "gadgets tools mechanics reading");
  EXPECT_EQ(item.note, "read on the train");
  EXPECT_EQ(item.colors, std::vector<std::string>{"#c86432"});
  EXPECT_EQ(asset_count(), 1u);
  events = t.items_changed();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].payload["duplicate"], true);
  EXPECT_EQ(events[1].payload["saved"]["id"], first->id);
}

TEST_F(SaveLinkTest, SavesOfTheSameLinkAtOnceEndInOneItem) {
  server.route("/same", html("<title>Same</title>"));
  // All four elements exist before the threads start. Each thread writes only its own, and the
  // vector does not grow while they run.
  std::vector<Result<SaveOutcome>> outcomes(4, make_error(""));
  std::vector<std::thread> threads;
  ::testing::internal::CaptureStderr();
  // The lambda captures what the loop's reference refers to, which is the element itself, so it
  // stays valid after the loop has moved on.
  for (auto& outcome : outcomes)
    threads.emplace_back([&] { outcome = save_link(t.app, bookmark(server.url("/same")), services); });
  for (auto& thread : threads) thread.join();
  t.jobs.wait_idle();
  ::testing::internal::GetCapturedStderr();
  int fresh = 0;
  for (const auto& outcome : outcomes) {
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->id, outcomes[0]->id);
    // Adds 1 for each save that made a new item. However the threads interleave, exactly one may
    // do so, and the other three must answer with its id.
    fresh += !outcome->duplicate;
  }
  EXPECT_EQ(fresh, 1);
  auto locked = t.state.lock();
  // Counted in the database as well, since equal ids in the answers would not show a stray second
  // row.
  EXPECT_EQ(*locked->db.query_int("SELECT count(*) FROM items"), 1);
}

TEST_F(SaveLinkTest, DuplicateWithoutAPictureTakesTheNewOne) {
  // Put into the library directly, without a picture, so there is a gap for the second save to
  // fill.
  std::string id = t.add_item(ItemFile{.kind = "bookmark", .url = server.url("/kept"), .title = "Kept"});
  server.route("/shot.png", png(testing::solid_png(4, 4, {10, 200, 10})));
  // The fragment "#part" is ignored when links are compared, so this is the same link as the
  // stored one.
  NewItem again = bookmark(server.url("/kept#part"));
  again.image_url = picture_host("/shot.png");
  auto saved = save(again);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->id, id);
  EXPECT_TRUE(saved->duplicate);
  Item item = load(id);
  EXPECT_EQ(item.title, "Kept");
  EXPECT_EQ(item.colors, std::vector<std::string>{"#0ac80a"});
  // Only the picture is fetched. The page is not, as the item already exists and keeps its title.
  EXPECT_EQ(requests_for(server, "/kept"), 0u);
}

// Picture links read from fetched content go through the guard: a page, a video's oEmbed reply
// and a post each name a picture on the user's own network, and none of them is requested.
TEST_F(SaveLinkTest, PictureLinksFromFetchedContentNeverReachPrivateAddresses) {
  // A literal loopback address, which stands for any machine on the user's own network.
  std::string private_picture = inside.url("/secret.png");
  inside.route("/secret.png", png(testing::solid_png(2, 2, {1, 2, 3})));
  server.route("/page", html("<meta property=og:image content=\"" + private_picture + "\"><title>P</title>"));
  server.route("/vimeo/api/oembed.json",
               ScriptedResponse{200, {}, nlohmann::json{{"title", "Clip"}, {"thumbnail_url", private_picture}}.dump()});
  // The post names the same picture over https, because its link is read from the media_url_https
  // field. The `inside` server need not speak TLS, since the connection must not even be tried.
  nlohmann::json post = {
      {"__typename", "Tweet"},
      {"text", "Look at this"},
      {"user", {{"name", "Bob"}, {"screen_name", "bob"}}},
      {"mediaDetails",
       {{{"type", "photo"},
         {"media_url_https", "https://127.0.0.1:" + std::to_string(inside.port()) + "/secret.png"}}}}};
  server.route("/tweet-result", ScriptedResponse{200, {}, post.dump()});

  for (std::string url :
       {server.url("/page"), std::string("https://vimeo.com/76979871"), std::string("https://x.com/bob/status/20")}) {
    ::testing::internal::CaptureStderr();
    auto saved = save(bookmark(url));
    std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(saved) << url << ": " << saved.error();
    Item item = load(saved->id);
    EXPECT_TRUE(item.image_path.empty()) << url;
    // The link is kept on the item although its picture was refused, and the log names the reason.
    EXPECT_NE(item.image_url, "") << url;
    EXPECT_NE(log.find("image not cached (" + item.image_url + "): not fetched:"), std::string::npos) << log;
  }
  EXPECT_EQ(inside.request_count(), 0u);
  // Stronger than the request count above: a connection that was opened but sent no request would
  // not be counted there, while the connector notes the address it was asked for.
  for (const auto& wanted : connector->wanted()) EXPECT_NE(wanted.port, inside.port());
  EXPECT_EQ(asset_count(), 0u);
}

TEST_F(SaveLinkTest, PictureLinksTheUserGaveAreFetchedAsGiven) {
  // A picture link saved from the front end (url and image_url the same address) is the user's
  // own choice: fetched even from this machine.
  inside.route("/mine.png", png(testing::solid_png(3, 3, {0, 0, 200})));
  NewItem item;
  // "image" with equal url and image_url is what marks the link as the user's own. The same
  // address found in a page is refused in the test above.
  item.kind = "image";
  item.url = item.image_url = inside.url("/mine.png");
  auto saved = save(item);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(load(saved->id).colors, std::vector<std::string>{"#0000c8"});
  EXPECT_EQ(started(JobId::Ocr), 1);
}

TEST_F(SaveLinkTest, KindsAndLinks) {
  // An empty error means that the save must succeed, and saved_url is then the link the item
  // keeps. A quote or a note with a link that is no web page is still saved, but without the link,
  // while a bookmark is refused because the link is all it has.
  struct Case {
    std::string kind, url, error, saved_url;
  } cases[] = {
      {"Bookmark", "https://example.com/", "unknown kind 'Bookmark'", ""},
      {"", "", "unknown kind ''", ""},
      {"bookmark", "ftp://example.com/f", "Only web pages (http and https links) can be saved as bookmarks.", ""},
      {"bookmark", " javascript:alert(1)", "Only web pages (http and https links) can be saved as bookmarks.", ""},
      {"quote", "ftp://example.com/f", "", ""},
      {"note", "file:///etc/passwd", "", ""},
      // The check reads a lower-cased copy; the link keeps its letters (and fails to fetch).
      {"bookmark", "HTTPS://Example.com/Upper", "", "HTTPS://Example.com/Upper"},
      {"bookmark", "", "", ""},
  };
  for (const auto& c : cases) {
    NewItem item;
    item.kind = c.kind;
    item.url = c.url;
    item.content = "text";
    ::testing::internal::CaptureStderr();
    auto saved = save(item);
    ::testing::internal::GetCapturedStderr();
    if (!c.error.empty()) {
      ASSERT_FALSE(saved) << c.kind << " " << c.url;
      EXPECT_EQ(saved.error(), c.error);
      continue;
    }
    ASSERT_TRUE(saved) << c.kind << " " << c.url << ": " << saved.error();
    Item stored = load(saved->id);
    EXPECT_EQ(stored.url, c.saved_url) << c.kind << " " << c.url;
    if (c.kind == "bookmark") {
      // When the page brings no title, the link itself becomes the title. A bookmark without a
      // link ends with an empty one.
      EXPECT_EQ(stored.title, c.saved_url);
    }
  }
  EXPECT_EQ(server.request_count(), 0u);
  // One event for each of the four cases that save: the quote, the note and the last two
  // bookmarks. The refused ones send none.
  EXPECT_EQ(t.items_changed().size(), 4u);
}

TEST_F(SaveLinkTest, PdfLinks) {
  std::string pdf = testing::make_pdf({testing::PdfPage{}});
  server.route("/docs/My%20Report.pdf", ScriptedResponse{200, {{"Content-Type", "application/pdf"}}, pdf});
  // The title comes from the last part of the path, decoded and without its extension, and the
  // query takes no part in it: "My%20Report.pdf?download=1" gives "My Report".
  auto saved = save(bookmark(server.url("/docs/My%20Report.pdf?download=1")));
  ASSERT_TRUE(saved) << saved.error();
  Item item = load(saved->id);
  EXPECT_EQ(item.kind, "pdf");
  EXPECT_EQ(item.title, "My Report");
  EXPECT_EQ(item.status, "unread");
  EXPECT_TRUE(item.file_path.ends_with(".pdf"));
  EXPECT_FALSE(item.image_path.empty());
  EXPECT_EQ(started(JobId::Ocr), 1);

  // The same link again is the same PDF item, with nothing new left in assets/.
  size_t assets = asset_count();
  // The bookmark asked for here was stored with the kind "pdf" the first time, so the duplicate
  // must be found by its link although the kinds differ.
  auto again = save(bookmark(server.url("/docs/My%20Report.pdf?download=1")));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->id, saved->id);
  EXPECT_TRUE(again->duplicate);
  EXPECT_EQ(asset_count(), assets);

  // A ".PDF" link that answers a web page is saved as a bookmark of that page.
  server.route("/report.PDF", html("<title>Not a PDF</title>"));
  ::testing::internal::CaptureStderr();
  // The upper-case extension is enough to try the link as a PDF first. The log line below shows
  // that this was tried before the save fell back to the page.
  auto page = save(bookmark(server.url("/report.PDF")));
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(load(page->id).kind, "bookmark");
  EXPECT_EQ(load(page->id).title, "Not a PDF");
  EXPECT_NE(log.find("PDF not downloaded (" + server.url("/report.PDF") + "): the link isn't a PDF\n"),
            std::string::npos)
      << log;
}

TEST_F(SaveLinkTest, YoutubeDetailsReplaceTheTitleAndTheDefaultDescription) {
  server.route("/yt/oembed", ScriptedResponse{200, {}, R"({"title":"Song","author_name":"Band"})"});
  server.route("/vi/dQw4w9WgXcQ/maxresdefault.jpg", png(testing::solid_png(16, 9, {250, 0, 0})));
  NewItem item = bookmark("https://www.youtube.com/watch?v=dQw4w9WgXcQ");
  // Both values are set so that the test can tell a replaced text from one that merely filled a
  // gap.
  item.title = "typed title";
  item.description = "Enjoy the videos and music you love, upload original content";
  auto saved = save(item);
  ASSERT_TRUE(saved) << saved.error();
  Item stored = load(saved->id);
  EXPECT_EQ(stored.title, "Song");
  EXPECT_EQ(stored.description, "Video by Band");
  // The picture link is made from the thumbnail origin and the id in the watch link, not taken
  // from the oEmbed reply, which names no picture here.
  EXPECT_EQ(stored.image_url, services.video.youtube_thumbnail_origin + "/vi/dQw4w9WgXcQ/maxresdefault.jpg");
  EXPECT_EQ(stored.colors, std::vector<std::string>{"#fa0000"});
  // The video's details were enough: its page is not fetched.
  EXPECT_EQ(requests_for(server, "/watch"), 0u);
}

TEST_F(SaveLinkTest, PostsGiveTitleDescriptionAndContent) {
  server.route("/tweet-result",
               ScriptedResponse{200, {}, R"({"__typename":"Tweet","text":"\n  First *line* here\n\nsecond",
      "user":{"name":"Bob","screen_name":"bob"}})"});
  NewItem item = bookmark("https://x.com/bob/status/20");
  // The post's own first line must replace this title.
  item.title = "ignored";
  auto saved = save(item);
  ASSERT_TRUE(saved) << saved.error();
  Item stored = load(saved->id);
  // The title is the first line that holds words, trimmed and without the asterisks. The content
  // below keeps them, escaped, together with the paragraph break.
  EXPECT_EQ(stored.title, "First line here");
  EXPECT_EQ(stored.description, "Post by Bob (@bob)");
  EXPECT_EQ(stored.content, "First \\*line\\* here\n\nsecond");  // escaped by the post reader
}

TEST_F(SaveLinkTest, StrongSuggestionsOnlyForNewUntaggedItemsThatAreNotNotes) {
  // "widgets" is a library tag among the title's words: a strong suggestion.
  t.add_item(ItemFile{.kind = "quote", .title = "Older", .tags = "widgets"});
  // Tags of spaces only count as none, so the second quote gets the suggestion. "Mine" is the
  // user's own choice: it is stored in lower case and nothing is added. A note gets no suggestion
  // even without tags.
  struct Case {
    const char* kind;
    const char* tags;
    const char* saved_tags;
  } cases[] = {
      {"quote", "", "widgets"}, {"quote", "  ", "widgets"},  {"quote", "Mine", "mine"},
      {"note", "", ""},         {"bookmark", "", "widgets"},
  };
  for (const auto& c : cases) {
    NewItem item;
    item.kind = c.kind;
    item.title = "Widgets galore";
    item.tags = c.tags;
    // No route is set for this page, so the title typed above is the one the suggestion has to
    // work with.
    if (item.kind == "bookmark") item.url = "https://pictures.example:1/widgets";
    ::testing::internal::CaptureStderr();
    auto saved = save(item);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(saved) << c.kind << ": " << saved.error();
    EXPECT_EQ(load(saved->id).tags, c.saved_tags) << c.kind << " '" << c.tags << "'";
  }
  // A duplicate gets no suggestions: it keeps its own tags.
  NewItem tagged;
  tagged.kind = "bookmark";
  tagged.url = "https://pictures.example:1/tagged";
  tagged.title = "Widgets galore";
  tagged.tags = "mine";
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(save(tagged));
  // With no tags on the second save, a suggestion made for it would show up as "mine widgets".
  tagged.tags = "";
  auto merged = save(tagged);
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(merged) << merged.error();
  EXPECT_TRUE(merged->duplicate);
  EXPECT_EQ(load(merged->id).tags, "mine");
}

TEST_F(SaveLinkTest, Screenshots) {
  server.route("/link.png", png(testing::solid_png(2, 2, {0, 250, 0})));
  // The cases turn on whether the screenshot decodes. If it does, the link is not requested, even
  // when the bytes prove to be no picture: the item then stays without one and the log says why.
  // If it does not decode, the link is fetched instead and nothing is logged.
  struct Case {
    const char* name;
    std::string screenshot;
    std::vector<std::string> colors;
    size_t link_requests;
    std::string log;
  } cases[] = {
      {"picture wins over the link", data_url(testing::solid_png(2, 2, {0, 0, 250})), {"#0000fa"}, 0, ""},
      {"bad Base64 falls back", "data:image/png;base64,%%%", {"#00fa00"}, 1, ""},
      {"not a data URL falls back", "image/png;base64,AAAA", {"#00fa00"}, 1, ""},
      {"not a picture", data_url("plain words"), {}, 0, "screenshot not stored: not an image ()\n"},
      {"a signature and garbage",
       data_url("\x89PNG\r\n\x1a\n garbage"),
       {},
       0,
       std::string("screenshot not stored: ") + PICTURE_UNREADABLE + "\n"},
  };
  for (const auto& c : cases) {
    // The server counts over the whole test, so each case compares the count before and after its
    // own save.
    size_t before = requests_for(server, "/link.png");
    NewItem item;
    // A quote without a url: no page is fetched and no case can be a duplicate of an earlier one,
    // so the requests and the log come from the picture alone.
    item.kind = "quote";
    item.content = "words";
    item.image_url = picture_host("/link.png");
    item.screenshot = c.screenshot;
    ::testing::internal::CaptureStderr();
    auto saved = save(item);
    std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(saved) << c.name << ": " << saved.error();
    Item stored = load(saved->id);
    EXPECT_EQ(stored.colors, c.colors) << c.name;
    EXPECT_EQ(stored.image_path.empty(), c.colors.empty()) << c.name;
    EXPECT_EQ(requests_for(server, "/link.png") - before, c.link_requests) << c.name;
    EXPECT_EQ(log, c.log) << c.name;
  }
}

TEST_F(SaveLinkTest, NotesGetRuleTagsOnly) {
  write_rules({{"text", "rust", "lang"}});
  NewItem note;
  note.kind = "note";
  note.content = "Notes on Rust";
  note.tags = "Mine";
  auto saved = save(note);
  ASSERT_TRUE(saved) << saved.error();
  // The user's tags come first, in lower case, and then those of the rules. "rust" is found in the
  // content "Notes on Rust".
  EXPECT_EQ(load(saved->id).tags, "mine lang");

  // A broken rules file means no rules, not a failed save.
  testing::write_file(fs::path(t.root()) / "rules.json", "{");
  // Without a link the same note is saved as a new item. Had it been merged into the first one,
  // "lang" would still be among its tags.
  saved = save(note);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(load(saved->id).tags, "mine");
}

TEST_F(SaveLinkTest, FailedWriteAnswersItsErrorWithoutEventOrJobs) {
  // With a plain file in place of the items folder, no item file can be written, so the save fails
  // at its last step rather than at a check of its input.
  fs::remove_all(fs::path(t.root()) / "items");
  testing::write_file(fs::path(t.root()) / "items", "a file where the folder was");
  NewItem note;
  note.kind = "note";
  note.content = "lost?";
  auto saved = save(note);
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error(), "");
  // The event and the jobs may follow only a finished write. Otherwise the page and the jobs would
  // look for an item that does not exist.
  EXPECT_TRUE(t.items_changed().empty());
  EXPECT_EQ(started(JobId::SemanticIndex), 0);
}

TEST(ScreenshotBytes, Table) {
  // The type may be empty, and spaces and line ends around the data are dropped. "data:" and
  // ";base64," must be in lower case and complete. The Base64 is read strictly: "aGk" lacks its
  // padding, nothing may follow the padding, and "aGl=" is refused because "l" is 37, binary
  // 100101, whose last two bits belong to no byte and must be zero, as they are in "k", 36.
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"data:image/png;base64,aGk=", "hi"},
      {"data:;base64, aGk= \n", "hi"},
      {"data:image/png;base64,aGk", std::nullopt},
      {"data:image/png;base64,aGl=", std::nullopt},
      {"data:image/png;base64,aGk=aGk=", std::nullopt},
      {"data:image/png;BASE64,aGk=", std::nullopt},
      {"data:;base6,aGk=", std::nullopt},
      {"data:base64,aGk=", std::nullopt},
      {"DATA:image/png;base64,aGk=", std::nullopt},
      {"data:image/png;base64", std::nullopt},
      {"data:", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(screenshot_bytes(c.text), c.bytes) << c.text;
}

// The library is switched while a save fetches its picture: the item, its picture and its
// duplicate check must all belong to one library. The save fails (to be tried again) rather than
// write the item into the new library and leave its picture in the old one.
TEST_F(SaveLinkTest, ALibrarySwitchDuringASaveNeverSplitsTheItemFromItsPicture) {
  // Owned with the handler: the server's thread must never find them gone, even when it answers
  // after the save gave up.
  auto other = std::make_shared<testing::TempDir>();
  const std::string other_root = (*other / "library").string();
  // Keeps the replaced library alive beyond the handler's return, so that the save still running
  // does not have it closed underneath it.
  auto old_library = std::make_shared<std::optional<Library>>();
  // Runs on the server's thread while the save waits for its picture, so the switch falls between
  // the start of the save and its write. It takes the state lock, so the save must not hold that
  // lock during a fetch: the handler would wait for the save, and the save for the handler's
  // answer.
  inside.route("/switch.png", [this, other, other_root, old_library](const RecordedRequest&) {
    auto next = open_library(other_root, (*other / "data").string());
    EXPECT_TRUE(next) << next.error();
    auto locked = t.state.lock();
    old_library->emplace(locked.replace_library(std::move(*next)));
    return png(testing::solid_png(3, 3, {0, 0, 200}));
  });
  NewItem item;
  item.kind = "image";
  item.url = item.image_url = inside.url("/switch.png");
  auto saved = save(item);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "The library folder was switched while saving. Save it again.");
  EXPECT_EQ(asset_count(), 0u);  // the picture stored in the first library went again
  // Neither library may hold any part of the item: the first is checked here, the new one in the
  // next two lines.
  EXPECT_TRUE(fs::is_empty(t.files.items()));
  EXPECT_TRUE(fs::is_empty(fs::path(other_root) / "items"));
  EXPECT_TRUE(fs::is_empty(fs::path(other_root) / "assets"));
  EXPECT_TRUE(t.items_changed().empty());

  // Tried again, the save goes wholly into the library now open.
  inside.route("/again.png", png(testing::solid_png(3, 3, {0, 0, 200})));
  // A new address, because asking for /switch.png again would run the handler and switch the
  // library once more.
  item.url = item.image_url = inside.url("/again.png");
  auto again = save(item);
  ASSERT_TRUE(again) << again.error();
  // Read from the new library's folder on disk, not through the app, so it proves where the item
  // and its picture were written.
  auto written = read_item_file(other_root, again->id);
  ASSERT_TRUE(written) << written.error();
  EXPECT_TRUE(fs::exists(fs::path(other_root) / "assets" / written->image_file));
}

}  // namespace
}  // namespace pebblenook
