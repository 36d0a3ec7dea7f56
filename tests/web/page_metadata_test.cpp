/*
 * Checks how a title, a description and a picture address are taken from a page's HTML, how a
 * video id is taken from a URL, and what a whole fetch makes of them. The first three tests call
 * functions that need no network. The rest share a fixture whose HttpClient gets a fake resolver
 * and connector, so that connections end at one loopback server. Such a test sets routes and
 * resolver answers first, since fetch uses them during the call.
 */
#include "web/page_metadata.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/fake_net.h"
#include "support/http_server.h"
#include "web/url.h"

namespace pebblenook::web {
namespace {

using testing::FakeResolver;
using testing::HttpServer;
using testing::ip;
using testing::RoutingConnector;
using testing::ScriptedResponse;

// Expected values stand in the order title, description, picture. og:title beats the title
// element, and a blank value counts as missing: with og:title '  ' and twitter:title TW the result
// is TW, and without the twitter tag it is Plain. The title element has to be closed and must not
// follow the end of head. Meta tags count wherever they stand, even in a script or a comment.
TEST(ReadPageMetadata, Table) {
  struct Case {
    std::string html;
    PageMetadata want;
  } cases[] = {
      {"<head><title>Plain</title><meta property=\"og:title\" content=\"OG\"></head>", {"OG", "", ""}},
      {"<head><title>Plain</title><meta property=og:title content='  '>"
       "<meta name=twitter:title content=TW></head>",
       {"TW", "", ""}},
      {"<head><title>Plain</title><meta property=og:title content='  '></head>", {"Plain", "", ""}},
      {"<head><TITLE>  Hello&amp;\n  World </TITLE></head>", {"Hello& World", "", ""}},
      {"<head></head><title>After head</title>", {"", "", ""}},
      {"<head><title>No end", {"", "", ""}},
      {"<head></head><body><meta property=og:image content=/img/b.png></body>"
       "<meta property=og:image content=/img/c.png>",
       {"", "", "https://example.com/img/b.png"}},
      {"<meta property=og:image:secure_url content=https://cdn.example/x.jpg>"
       "<meta name=twitter:image content=https://cdn.example/y.jpg>",
       {"", "", "https://cdn.example/x.jpg"}},
      {"<meta property=og:image content='http://[bad'>", {"", "", ""}},
      {"<META NAME=Description CONTENT=\"A &quot;quoted&quot;\n page\">", {"", "A \"quoted\" page", ""}},
      {"<meta name=description content=first><meta property=og:description content=og>", {"", "og", ""}},
      {"<meta content=x name=description>", {"", "x", ""}},  // attribute order does not matter
      {"<meta name=\"description\" property=\"og:title\" content=\"both\">", {"", "both", ""}},
      {"<script>var s = '<meta name=description content=script>';</script>", {"", "script", ""}},
      {"<!-- <meta property=og:title content=commented> -->", {"commented", "", ""}},
      {"<metadata name=description content=prefix>", {"", "prefix", ""}},  // any tag name starting "meta"
      {"<meta name=description content=\"unclosed", {"", "unclosed", ""}},
      {"", {"", "", ""}},
  };
  for (const auto& c : cases) {
    auto got = read_page_metadata(c.html, "https://example.com/post/1");
    EXPECT_EQ(got.title, c.want.title) << c.html;
    EXPECT_EQ(got.description, c.want.description) << c.html;
    EXPECT_EQ(got.image_url, c.want.image_url) << c.html;
  }
}

TEST(ReadPageMetadata, LargePageWithoutClosingBracket) {
  // Each "<meta" runs to the end of the page; the result must still come out, and quickly.
  std::string page = "<head><title>T</title></head>";
  while (page.size() < 3 * 1024 * 1024) page += "<meta property=og:image content=/a.png name=x ";
  // The page holds about 68,000 tags of 46 bytes, so reading each one to the end would touch some
  // 10^11 bytes. No time is asserted: a quadratic reader shows as a test that seems to hang.
  auto got = read_page_metadata(page, "https://example.com/");
  EXPECT_EQ(got.title, "T");
  EXPECT_EQ(got.image_url, "https://example.com/a.png");
}

TEST(YoutubeVideoId, Table) {
  struct Case {
    const char* url;
    std::optional<std::string> id;
  } cases[] = {
      {"https://youtu.be/dQw4w9WgXcQ", "dQw4w9WgXcQ"},
      {"https://youtu.be/dQw4w9WgXc", std::nullopt},
      {"https://youtu.be/dQw4w9WgXcQQ", std::nullopt},
      {"https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=10", "dQw4w9WgXcQ"},
      {"https://m.youtube.com/watch?feature=x&v=dQw4w9WgXcQ", "dQw4w9WgXcQ"},
      {"https://music.youtube.com/watch?v=dQw4w9WgXcQ", "dQw4w9WgXcQ"},
      {"https://www.youtube.com/shorts/dQw4w9WgXcQ", "dQw4w9WgXcQ"},
      {"https://www.youtube.com/embed/dQw4w9WgXcQ?start=3", "dQw4w9WgXcQ"},
      {"https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ", "dQw4w9WgXcQ"},
      {"https://www.youtube.com/live/dQw4w9WgXcQ", "dQw4w9WgXcQ"},
      {"https://www.youtube.com/v/dQw4w9WgXcQ", "dQw4w9WgXcQ"},
      {"https://www.youtube.com/channel/UCdQw4w9WgXc", std::nullopt},
      {"https://www.youtube.com/watch", std::nullopt},
      {"https://www.m.youtube.com/watch?v=dQw4w9WgXcQ", std::nullopt},
      {"https://www.youtube.com/watch?v=dQw4w9WgX!Q", std::nullopt},
      {"https://vimeo.com/123456", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(youtube_video_id(c.url), c.id) << c.url;
}

// Pages and services answer from loopback: the page hosts resolve to public addresses that the
// connector routes to `server`, and the service origins point at it directly.
class FetchPageMetadata : public ::testing::Test {
 protected:
  void SetUp() override {
    // A proxy named in the developer's environment could take the requests away from the fakes.
    // The change lasts for the whole process.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
    connector->route_everything_else(server.port());
    for (const char* host : {"example.com", "www.youtube.com", "youtu.be", "vimeo.com"})
      resolver->answer(host, {ip("93.184.216.34")});
    // One server plays pages and services alike, so a path prefix keeps them apart: /yt/oembed
    // cannot be mistaken for a page such as /watch.
    services.youtube_oembed_origin = server.url("/yt");
    services.vimeo_oembed_origin = server.url("/vimeo");
    services.youtube_thumbnail_origin = server.url("/thumbs");
  }
  std::string page(const std::string& host, const std::string& path) const {
    return "http://" + host + ":" + std::to_string(server.port()) + path;
  }
  Result<PageMetadata> fetch(const std::string& url, bool guarded = false) {
    return fetch_page_metadata(client, services, url, guarded);
  }

  HttpServer server;
  // Members are initialised in the order they are declared, so resolver and connector must stay
  // above client, which takes them in its constructor. The tests keep using these handles
  // afterwards to add answers.
  std::shared_ptr<FakeResolver> resolver = std::make_shared<FakeResolver>();
  std::shared_ptr<RoutingConnector> connector = std::make_shared<RoutingConnector>();
  HttpClient client{HttpClientConfig{kUserAgent, std::chrono::milliseconds(2000), 10}, resolver, connector};
  VideoServices services;
};

TEST_F(FetchPageMetadata, ReadsThePage) {
  server.route("/post", ScriptedResponse{200,
                                         {{"Content-Type", "text/html; charset=utf-8"}},
                                         "<head><title>Post</title><meta property=og:image content=img.png>"});
  auto got = fetch(page("example.com", "/post"));
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->title, "Post");
  EXPECT_EQ(got->image_url, page("example.com", "/img.png"));
}

TEST_F(FetchPageMetadata, PictureResolvesAgainstTheUrlAsGiven) {
  server.route("/old/page", ScriptedResponse{301, {{"Location", "/new/deeper/page"}}, ""});
  server.route("/new/deeper/page", ScriptedResponse{200, {}, "<meta property=og:image content=pic.png>"});
  auto got = fetch(page("example.com", "/old/page"));
  ASSERT_TRUE(got.ok()) << got.error();
  // The base is the address passed in, not the one the redirect led to, which would have given
  // /new/deeper/pic.png.
  EXPECT_EQ(got->image_url, page("example.com", "/old/pic.png"));
}

// HTML and XHTML types are read, and an answer with no Content-Type is taken for a page too. Any
// other type is an error that names it in lower case: Application/JSON is reported as
// application/json.
TEST_F(FetchPageMetadata, ContentTypeDecidesWhatIsAPage) {
  server.route("/json", ScriptedResponse{200, {{"Content-Type", "Application/JSON"}}, "{}"});
  server.route("/xhtml", ScriptedResponse{200, {{"Content-Type", "application/xhtml+xml"}}, "<title>X</title>"});
  server.route("/untyped", ScriptedResponse{200, {}, "<title>U</title>"});
  auto json = fetch(page("example.com", "/json"));
  ASSERT_FALSE(json.ok());
  EXPECT_EQ(json.error(), "not a web page (application/json)");
  EXPECT_EQ(fetch(page("example.com", "/xhtml"))->title, "X");
  EXPECT_EQ(fetch(page("example.com", "/untyped"))->title, "U");
}

TEST_F(FetchPageMetadata, InvalidUtf8IsReplaced) {
  server.route("/latin1", ScriptedResponse{200, {}, "<title>caf\xE9</title>"});
  // A lone E9 byte is not valid UTF-8, so it becomes U+FFFD, the three bytes EF BF BD.
  EXPECT_EQ(fetch(page("example.com", "/latin1"))->title, "caf\xEF\xBF\xBD");
}

TEST_F(FetchPageMetadata, GuardedPageFetchRefusesPrivateAddresses) {
  resolver->answer("intranet.example", {ip("10.0.0.8")});
  std::string url = page("intranet.example", "/");
  auto got = fetch(url, true);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "not fetched: " + url + " is not a public address");
  EXPECT_EQ(server.request_count(), 0u);
}

// The thumbnail_url of the answer is passed over for YouTube. Larger pictures are probed with HEAD
// instead, maxresdefault before hq720; the 404 on the first makes the second probe happen, and its
// 200 settles the choice.
TEST_F(FetchPageMetadata, YoutubeVideoFromOembed) {
  const std::string video = page("www.youtube.com", "/watch?v=dQw4w9WgXcQ");
  server.route("/yt/oembed", [](const testing::RecordedRequest& r) {
    return ScriptedResponse{200, {}, R"({"title":"T &amp; U","author_name":"A","thumbnail_url":"https://x/y.jpg"})"};
  });
  server.route("/thumbs/vi/dQw4w9WgXcQ/maxresdefault.jpg", ScriptedResponse{404, {}, ""});
  server.route("/thumbs/vi/dQw4w9WgXcQ/hq720.jpg", ScriptedResponse{200, {}, "jpeg"});
  auto got = fetch(video);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->title, "T &amp; U");  // taken as received
  EXPECT_EQ(got->description, "Video by A");
  EXPECT_EQ(got->image_url, server.url("/thumbs/vi/dQw4w9WgXcQ/hq720.jpg"));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);  // the oEmbed answer, two probes, and no page
  EXPECT_EQ(requests[0].target, "/yt/oembed?format=json&url=" + form_urlencode(video));
  EXPECT_EQ(requests[1].method, "HEAD");
  EXPECT_EQ(requests[2].method, "HEAD");
}

// With no thumbnail routes set, mqdefault is used as the last resort without being checked. An
// empty author leaves the description empty instead of giving "Video by ".
TEST_F(FetchPageMetadata, YoutubeThumbnailWithoutProbeAndEmptyAuthor) {
  server.route("/yt/oembed", ScriptedResponse{200, {}, R"({"title":"T","author_name":""})"});
  auto got = fetch(page("youtu.be", "/dQw4w9WgXcQ"));
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->description, "");
  EXPECT_EQ(got->image_url, server.url("/thumbs/vi/dQw4w9WgXcQ/mqdefault.jpg"));  // both probes failed
}

TEST_F(FetchPageMetadata, VimeoUsesTheThumbnailOfTheAnswer) {
  server.route("/vimeo/api/oembed.json",
               ScriptedResponse{200, {}, R"({"title":"V","author_name":"B","thumbnail_url":"https://i.vimeo/1.jpg"})"});
  auto got = fetch(page("vimeo.com", "/123"));
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->title, "V");
  EXPECT_EQ(got->description, "Video by B");
  EXPECT_EQ(got->image_url, "https://i.vimeo/1.jpg");
}

TEST_F(FetchPageMetadata, UnusableOembedFallsBackToThePage) {
  server.route("/watch", ScriptedResponse{200, {{"Content-Type", "text/html"}}, "<title>From page</title>"});
  struct Case {
    const char* name;
    ScriptedResponse oembed;
  } cases[] = {
      {"empty title", {200, {}, R"({"title":"","author_name":"A"})"}},
      {"title not a text", {200, {}, R"({"title":5})"}},
      {"not JSON", {200, {}, "<html>"}},
      {"two JSON values", {200, {}, R"({"title":"T"} {})"}},
      {"error status", {500, {}, R"({"title":"T"})"}},
  };
  for (const auto& c : cases) {
    // Setting the route again replaces the answer of the previous case. The 500 case carries a
    // usable title on purpose: the status alone must be enough to turn to the page.
    server.route("/yt/oembed", c.oembed);
    auto got = fetch(page("www.youtube.com", "/watch?v=dQw4w9WgXcQ"));
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error();
    EXPECT_EQ(got->title, "From page") << c.name;
    EXPECT_EQ(got->description, "") << c.name;
  }
}

}  // namespace
}  // namespace pebblenook::web
