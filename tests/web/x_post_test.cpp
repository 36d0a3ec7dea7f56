/*
 * Pins down how a post URL becomes an id, how that id becomes a request for the post, and how the
 * JSON reply becomes text, picture and video. The small helpers are checked with tables of inputs
 * and expected results, and read_x_post is fed hand-built JSON bodies without any network. The
 * last test joins the pieces by running fetch_x_post against a local HTTP server and checking the
 * request it sent. Failures come back as result objects whose error text is compared too, so
 * rewording a message means changing these expectations.
 */
#include "web/x_post.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/http_server.h"
#include "web/net.h"

namespace pebblenook::web {
namespace {

using testing::HttpServer;
using testing::ScriptedResponse;

TEST(XPostId, Table) {
  struct Case {
    const char* url;
    // std::nullopt marks a URL that must be turned down.
    std::optional<std::string> id;
  } cases[] = {
      {"https://x.com/a/status/123", "123"},
      {"https://x.com/a/statuses/123/photo/1", "123"},
      {"http://twitter.com/a/status/9", "9"},
      {"https://x.com/a/status/", std::nullopt},
      {"https://x.com/a/status/12a", std::nullopt},
      {"https://x.com/a/status/123456789012345678901", std::nullopt},
      {"https://x.com/a/status/12345678901234567890", "12345678901234567890"},
      {"https://x.com/a/status/5/status/6", "5"},
      {"https://x.com/a/status/x/status/6", std::nullopt},
      {"https://x.com/a/status/7?s=20", "7"},
      {"https://x.com/a/status/7#top", "7"},
      {"https://x.com/a/Status/7", std::nullopt},
      {"HTTPS://x.com/a/status/7", std::nullopt},
      {"https://X.COM/a/status/7", "7"},
      {"https://x.com", std::nullopt},
      {"https://www.www.x.com/a/status/7", "7"},
      {"https://mobile.twitter.com/a/status/7", "7"},
      {"https://mobile.www.x.com/a/status/7", std::nullopt},
      {"https://x.com:443/a/status/7", std::nullopt},
      {"https://api.x.com/a/status/7", std::nullopt},
      {"https://user@x.com/a/status/7", std::nullopt},
      {"https://notx.com/a/status/7", std::nullopt},
  };
  // EXPECT_EQ lets the loop carry on after a mismatch, and the streamed URL tells which row
  // failed.
  for (const auto& c : cases) EXPECT_EQ(x_post_id(c.url), c.id) << c.url;
}

// Worked example: 20 / 1e15 * pi is about 6.28e-14, whose first nonzero base-36 digit is a 6 in
// the ninth place; dropping the zeros and the point leaves a token starting with 6. The row of
// twenty nines exceeds an unsigned 64-bit integer, so the id has to be treated as a floating-point
// number. Zero consists only of dropped characters and gives an empty token, as does text that is
// no number.
TEST(SyndicationToken, MatchesTheEndpointsScheme) {
  // Reference values: JavaScript's ((Number(id) / 1e15) * Math.PI).toString(36) without "0" and ".".
  struct Case {
    const char* id;
    const char* token;
  } cases[] = {
      {"1", "bhi2ay3f28n"},
      {"20", "6dq1a2xwd93"},
      {"1234567890", "6iio5bzbwyw"},
      {"1460323737035677698", "3jfqq1vhqna"},
      {"1700000000000000000", "44cpgxmyurn"},
      {"123456789012345678", "arumtis9w99"},
      {"99999999999999999999", "6qen9jwl6qt"},
      {"0", ""},
      {"not a number", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(syndication_token(c.id), c.token) << c.id;
}

// The backslash is in the escaped set as well, otherwise one in the post could combine with the
// character after it. Characters such as # and parentheses must pass through unchanged.
TEST(EscapeMarkdown, EscapesOnlyItsSet) {
  EXPECT_EQ(escape_markdown("a_b [x] *y* <z> = `c` \\ # - + ! | ( )"),
            "a\\_b \\[x\\] \\*y\\* \\<z\\> \\= \\`c\\` \\\\ # - + ! | ( )");
}

// The rows place the cap at 2500000 or above but below 3000000: 2500000 still beats 800000, while
// 3000000 loses to a variant without a bitrate. When nothing fits under the cap the lowest bitrate
// wins, and with no usable variant the result is empty. The content type is matched with case, so
// video/MP4 is passed over.
TEST(BestVideoVariant, Table) {
  auto v = [](std::string type, std::string url, std::optional<long long> bitrate) {
    nlohmann::json j = {{"content_type", type}, {"url", url}};
    // Without a value the key is left out entirely, so that row tests a missing field and not a
    // null one.
    if (bitrate) j["bitrate"] = *bitrate;
    return j;
  };
  const std::string host = "https://video.twimg.com/";
  struct Case {
    const char* name;
    nlohmann::json variants;
    std::string want;
  } cases[] = {
      {"highest under the cap",
       {v("video/mp4", host + "a", 800000), v("video/mp4", host + "b", 2000000), v("video/mp4", host + "c", 10000000)},
       host + "b"},
      {"the cap itself", {v("video/mp4", host + "a", 2500000), v("video/mp4", host + "b", 800000)}, host + "a"},
      {"all above: lowest", {v("video/mp4", host + "a", 5000000), v("video/mp4", host + "b", 3000000)}, host + "b"},
      {"other type or host never",
       {v("application/x-mpegURL", host + "m3u8", 100), v("video/mp4", "https://evil.example/x.mp4", 100),
        v("video/MP4", host + "upper", 100)},
       ""},
      {"no bitrate counts as 0",
       {v("video/mp4", host + "a", std::nullopt), v("video/mp4", host + "b", 3000000)},
       host + "a"},
      {"negative bitrate counts as 0",
       {v("video/mp4", host + "z", -5), v("video/mp4", host + "b", 9000000)},
       host + "z"},
      {"equal bitrates: last by URL", {v("video/mp4", host + "b", 100), v("video/mp4", host + "a", 100)}, host + "b"},
      {"not a list", nlohmann::json::object(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(best_video_variant(c.variants), c.want) << c.name;
}

// The start of the range, 5, drops "*@bob", then the media link is removed and the outer spaces
// are trimmed. Stopping before character 10 would leave "hell", so the expected "hello" shows that
// the range's end is not an exclusive cut.
TEST(ReadXPost, TextSteps) {
  nlohmann::json reply = {
      {"__typename", "Tweet"},
      {"text", "*@bob hello https://t.co/media"},
      {"display_text_range", {5, 10}},
      {"entities", {{"media", {{{"url", "https://t.co/media"}}}}}},
      {"user", {{"name", "Bob"}, {"screen_name", "bob"}}},
  };
  auto post = read_x_post(reply.dump());
  ASSERT_TRUE(post.ok()) << post.error();
  EXPECT_EQ(post->text, "hello");
  EXPECT_EQ(post->name, "Bob");
  EXPECT_EQ(post->screen_name, "bob");
  EXPECT_EQ(x_post_description(*post), "Post by Bob (@bob)");
}

// A start that is not a number leaves the text whole. Escaping must not damage link targets: the
// label becomes a\_b while the address keeps a_b. A link expanding to ftp stays in its short form,
// and one without a display_url uses its expanded address as the label.
TEST(ReadXPost, LinksAreRestoredAfterEscaping) {
  nlohmann::json reply = {
      {"__typename", "Tweet"},
      {"text", "caf\u00e9 &amp; a_b [x] see https://t.co/a_b and https://t.co/ftp and https://t.co/nodisplay"},
      {"display_text_range", {"not a number", 3}},
      {"entities",
       {{"urls",
         {{{"url", "https://t.co/a_b"},
           {"expanded_url", "https://example.com/a_b"},
           {"display_url", "example.com/a_b"}},
          {{"url", "https://t.co/ftp"}, {"expanded_url", "ftp://example.com/f"}, {"display_url", "f"}},
          {{"url", "https://t.co/nodisplay"}, {"expanded_url", "http://example.com/n"}}}}}},
  };
  auto post = read_x_post(reply.dump());
  ASSERT_TRUE(post.ok()) << post.error();
  EXPECT_EQ(post->text,
            "caf\u00e9 & a\\_b \\[x\\] see [example.com/a\\_b](https://example.com/a_b) and https://t.co/ftp and "
            "[http://example.com/n](http://example.com/n)");
}

// The three characters before the space take 8 bytes in UTF-8 (2 + 2 + 4), so byte offset 3 would
// split the second one. Counting UTF-16 units would fail too, since the emoji takes two of them.
TEST(ReadXPost, DisplayRangeCountsCharactersNotBytes) {
  nlohmann::json reply = {
      {"__typename", "Tweet"}, {"text", "\u00e9\u00e9\U0001F600 rest"}, {"display_text_range", {3, 9}}};
  EXPECT_EQ(read_x_post(reply.dump())->text, "rest");
}

// An animated_gif entry supplies a video just like a real one, and its picture is enough to make a
// post although the text is empty.
TEST(ReadXPost, PictureAndVideoFromTheFirstMediaOnly) {
  nlohmann::json video_first = {
      {"__typename", "Tweet"},
      {"text", ""},
      {"mediaDetails",
       {{{"type", "animated_gif"},
         {"media_url_https", "https://pbs.example/1.jpg"},
         {"video_info",
          {{"variants",
            {{{"content_type", "video/mp4"}, {"url", "https://video.twimg.com/v.mp4"}, {"bitrate", 0}}}}}}}}},
  };
  auto post = read_x_post(video_first.dump());
  ASSERT_TRUE(post.ok()) << post.error();
  EXPECT_EQ(post->image_url, "https://pbs.example/1.jpg");
  EXPECT_EQ(post->video, "https://video.twimg.com/v.mp4");

  nlohmann::json photo_first = video_first;
  photo_first["text"] = "t";
  photo_first["mediaDetails"] = {{{"type", "photo"}, {"media_url_https", "https://pbs.example/2.jpg"}},
                                 video_first["mediaDetails"][0]};
  post = read_x_post(photo_first.dump());
  ASSERT_TRUE(post.ok());
  // The second entry still holds a playable video, so an empty result proves that the search stops
  // at the first.
  EXPECT_EQ(post->video, "");

  nlohmann::json insecure = video_first;  // an http picture is dropped; a video alone is no post
  insecure["mediaDetails"][0]["media_url_https"] = "http://pbs.example/1.jpg";
  post = read_x_post(insecure.dump());
  ASSERT_FALSE(post.ok());
  EXPECT_EQ(post.error(), "empty post");
}

// The message quotes __typename as JSON, which is why the string keeps its quotes and the number
// has none. A missing field and a body that is no object both read as null. Text made only of
// spaces counts as empty.
TEST(ReadXPost, Errors) {
  struct Case {
    std::string body;
    std::string error;
  } cases[] = {
      {R"({"__typename":"Deleted"})", "not a public post (\"Deleted\")"},
      {"{}", "not a public post (null)"},
      {"[]", "not a public post (null)"},
      {R"({"__typename":7})", "not a public post (7)"},
      {R"({"__typename":"Tweet","text":"  "})", "empty post"},
  };
  for (const auto& c : cases) {
    auto post = read_x_post(c.body);
    // ASSERT_FALSE leaves the test at once, so error() is not read from a result that succeeded.
    ASSERT_FALSE(post.ok()) << c.body;
    EXPECT_EQ(post.error(), c.error);
  }
  // Only the position is matched, which leaves the rest of the JSON parser's wording free to
  // change.
  auto not_json = read_x_post("<html>");
  ASSERT_FALSE(not_json.ok());
  EXPECT_NE(not_json.error().find("line 1, column 1"), std::string::npos) << not_json.error();
}

TEST(FetchXPost, AsksTheSyndicationEndpoint) {
  // Keeps proxy settings from the environment out of the requests to the local server. The
  // variables stay unset for the rest of the process.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
  HttpServer server;
  server.route("/tweet-result", ScriptedResponse{200, {}, R"({"__typename":"Tweet","text":"hi"})"});
  HttpClient client{HttpClientConfig{kUserAgent, std::chrono::milliseconds(2000), 10}, system_resolver(),
                    direct_connector()};
  XServices services{server.origin()};
  // The final false lets the request go to a loopback address, which the test server needs.
  auto post = fetch_x_post(client, services, "20", false);
  ASSERT_TRUE(post.ok()) << post.error();
  EXPECT_EQ(post->text, "hi");
  // The token is the one listed for id 20 in the SyndicationToken table, so a change to the scheme
  // breaks both tests.
  EXPECT_EQ(server.requests().at(0).target, "/tweet-result?id=20&lang=en&token=6dq1a2xwd93");

  auto guarded = fetch_x_post(client, services, "20", true);  // the loopback origin is not public
  ASSERT_FALSE(guarded.ok());
  EXPECT_EQ(guarded.error(), "not fetched: " + server.origin() +
                                 "/tweet-result?id=20&lang=en&token=6dq1a2xwd93"
                                 " is not a public address");
  // The count still being 1 shows that the guarded call was refused before any request reached the
  // server.
  EXPECT_EQ(server.request_count(), 1u);
}

}  // namespace
}  // namespace pebblenook::web
