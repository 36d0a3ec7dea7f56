/*
 * Checks how icon links in a page's head are scored and ordered, which domains can name an icon
 * file, and how worker threads turn a list of domains into stored icons. The scoring tests need no
 * network, and one compares the ranking with a slow second implementation on random input. The
 * worker tests run four threads over one shared pass, against loopback servers and a temporary
 * folder, then look at the settled count, the files and the requests received. The last test
 * covers clearing away temporary files.
 */
#include "web/site_icon_worker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include "support/fake_net.h"
#include "support/http_server.h"
#include "support/pictures.h"
#include "support/temp_dir.h"
#include "text/unicode.h"
#include "web/html_text.h"
#include "web/url.h"

namespace pebblenook::web {
namespace {

using testing::FakeResolver;
using testing::HttpServer;
using testing::ip;
using testing::RoutingConnector;
using testing::ScriptedResponse;
namespace fs = std::filesystem;

// The path is just "/", so relative links resolve at the root of the site.
const std::string kPage = "https://example.com/";

std::vector<IconCandidate> candidates(const std::string& head) { return icon_candidates(head, kPage); }

// The page lists the icons from worst to best, so the order has to come from the scores: a vector
// icon gets 3000, a touch icon 2000 plus its size, here 180, and a plain icon without sizes 16.
TEST(IconCandidates, RankedByKind) {
  auto got = candidates(R"(<link rel="icon" href="/plain.png">
      <link rel="apple-touch-icon" sizes="180x180" href="/touch.png">
      <link rel="icon" type="image/svg+xml" href="/vector">)");
  std::vector<IconCandidate> want = {{3000, "https://example.com/vector"},
                                     {2180, "https://example.com/touch.png"},
                                     {16, "https://example.com/plain.png"}};
  EXPECT_EQ(got, want);
}

// A plain icon scores its largest size, so "16x16 32x32" gives 32, capped at 999 to stay below
// touch icons. Touch icons add the capped size to 2000: 1024 gives 2999, still below the 3000 of a
// vector icon. A size that cannot be read counts as missing and gives the default of 16, while
// "0x0" is a real size and gives 0. A nullopt row expects no candidate.
TEST(IconCandidates, ScoresTable) {
  struct Case {
    const char* tag;
    std::optional<uint32_t> score;
  } cases[] = {
      {R"(<link rel=icon sizes="16x16 32x32" href=/a>)", 32},
      {R"(<link rel=icon sizes=any href=/a>)", 16},
      {R"(<link rel=icon sizes=2048x2048 href=/a>)", 999},
      {R"(<link rel=icon sizes=48 href=/a>)", 48},
      {R"(<link rel=icon sizes=192X192 href=/a>)", 192},
      {R"(<link rel=icon sizes="0x0" href=/a>)", 0},
      {R"(<link rel=icon sizes=99999999999x1 href=/a>)", 16},  // does not fit in 32 bits
      {R"(<link rel=apple-touch-icon sizes=1024x1024 href=/a>)", 2999},
      {R"(<link rel=apple-touch-icon-precomposed href=/a>)", 2180},
      {R"(<link rel="shortcut icon" href=/a>)", 16},
      {R"(<LINK REL=ICON HREF=/a>)", 16},
      {R"(<link rel=mask-icon href=/a.svg>)", std::nullopt},
      {R"(<link rel="icon mask-icon" href=/a.svg>)", std::nullopt},
      {R"(<link rel=icon href=/favicon.svg?v=2>)", 3000},
      {R"(<link rel=icon href=/FAVICON.SVG>)", 3000},
      {R"(<link rel=icon href="">)", std::nullopt},
      {R"(<link rel=icon>)", std::nullopt},
      {R"(<link rel=icon href="data:image/png;base64,AAAA">)", std::nullopt},
      {R"(<link rel=stylesheet href=/a.css>)", std::nullopt},
      {R"(<link rel=icon href="/a?x=1&amp;y=2">)", 16},
  };
  for (const auto& c : cases) {
    auto got = candidates(c.tag);
    if (!c.score) {
      EXPECT_TRUE(got.empty()) << c.tag;
    } else {
      ASSERT_EQ(got.size(), 1u) << c.tag;
      EXPECT_EQ(got[0].score, *c.score) << c.tag;
    }
  }
  EXPECT_EQ(candidates(R"(<link rel=icon href="/a?x=1&amp;y=2">)")[0].url, "https://example.com/a?x=1&y=2");
}

TEST(IconCandidates, EqualScoresKeepPageOrder) {
  auto got = candidates("<link rel=icon href=/1><link rel=icon href=/2><link rel=icon href=/3>");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].url, "https://example.com/1");
  EXPECT_EQ(got[2].url, "https://example.com/3");
  // Sorting is also checked directly: it must be stable, so that b stays before d and a before c.
  std::vector<IconCandidate> list = {{1, "a"}, {5, "b"}, {1, "c"}, {5, "d"}};
  sort_icon_candidates(list);
  EXPECT_EQ(list, (std::vector<IconCandidate>{{5, "b"}, {5, "d"}, {1, "a"}, {1, "c"}}));
}

TEST(IconCandidates, LargeHeadWithoutClosingBracketIsReadInOnePass) {
  std::string head;
  size_t tags = 0;
  for (; head.size() < 1024 * 1024; ++tags)
    head += "<link rel=icon sizes=16x16 href=/i" + std::to_string(tags) + ".png ";
  auto got = candidates(head);
  ASSERT_EQ(got.size(), tags);
  EXPECT_EQ(got.front().url, "https://example.com/i0.png");

  // Without white space each sizes value runs to the end of the head, so every tag's value holds
  // all the later tags: the values are read together, not one by one.
  std::string dense;
  // Each piece is 32 bytes, which makes 32,768 tags. The first sizes value is one long token
  // without white space, and what stands before its first x is 9, hence the score below.
  size_t dense_tags = 0;
  for (; dense.size() < 1024 * 1024; ++dense_tags) dense += "<link/rel='icon'href='a'sizes=9x";
  auto scored = candidates(dense);
  ASSERT_EQ(scored.size(), dense_tags);
  EXPECT_EQ(scored.front().score, 9u);
}

// The ranking the slow way: every tag's text read whole with tag_attributes.
std::vector<IconCandidate> reference_candidates(std::string_view head) {
  std::vector<IconCandidate> out;
  auto base = parse_url(kPage);
  size_t pos = 0;
  while ((pos = find_ascii_ci(head, "<link", pos)) != std::string_view::npos) {
    // The search goes on right after "<link", not after the tag's end, so a "<link" inside another
    // tag's text is a tag of its own. With no '>' left, find gives npos and min turns that into
    // the end of the head.
    pos += 5;
    size_t end = std::min(head.find('>', pos), head.size());
    std::optional<std::string> rel, href, sizes, type;
    for (auto& [name, value] : tag_attributes(head.substr(pos, end - pos))) {
      // The first attribute of a name wins; later ones with the same name are ignored.
      if (name == "rel" && !rel) rel = value;
      if (name == "href" && !href) href = value;
      if (name == "sizes" && !sizes) sizes = value;
      if (name == "type" && !type) type = value;
    }
    std::string lower_rel = rel.value_or("");
    for (char& c : lower_rel) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto tokens = text::split_white_space(lower_rel);
    auto has = [&](const char* t) { return std::find(tokens.begin(), tokens.end(), t) != tokens.end(); };
    std::string decoded = decode_html_entities(href.value_or(""));
    if (decoded.empty() || has("mask-icon")) continue;
    std::optional<uint32_t> size;
    for (const auto& token : text::split_white_space(sizes.value_or(""))) {
      std::string digits = token.substr(0, token.find_first_of("xX"));
      if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
      // Leading zeros are dropped first, so 00000000000000000048 reads as 48. The largest 32-bit
      // value, 4294967295, has ten digits, so a longer number cannot fit; skipping it here also
      // keeps stoull from throwing on a number beyond 64 bits.
      size_t first = digits.find_first_not_of('0');
      if (first != std::string::npos && digits.size() - first > 10) continue;
      uint64_t v = first == std::string::npos ? 0 : std::stoull(digits.substr(first));
      if (v <= 0xFFFFFFFFu && (!size || v > *size)) size = static_cast<uint32_t>(v);
    }
    std::string path = decoded;
    for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The query is cut after entities are decoded: /p&#63;.svg becomes /p?.svg, whose path is /p,
    // so it is no vector icon by name, while /x.SVG?v=1 is one.
    path = path.substr(0, path.find('?'));
    bool svg = (type && type->find("svg") != std::string::npos) ||
               (path.size() >= 4 && path.substr(path.size() - 4) == ".svg");
    std::optional<uint32_t> score;
    bool touch = std::any_of(tokens.begin(), tokens.end(),
                             [](const std::string& t) { return t.rfind("apple-touch-icon", 0) == 0; });
    // The order of the branches matters. Only a rel with the token icon can reach 3000, so an SVG
    // that is just an apple-touch-icon is scored as a touch icon, and a link that is both touch
    // and plain gets the touch score.
    if (has("icon") && svg)
      score = 3000;
    else if (touch)
      score = size ? 2000 + std::min(*size, 999u) : 2180;
    else if (has("icon"))
      score = size ? std::min(*size, 999u) : 16;
    if (!score) continue;
    auto resolved = parse_url(decoded, &*base);
    // A link such as data:x parses as a URL but cannot be fetched over HTTP, so it is dropped.
    if (!resolved || (resolved->scheme != "http" && resolved->scheme != "https")) continue;
    out.push_back({*score, resolved->href()});
  }
  sort_icon_candidates(out);
  return out;
}

TEST(IconCandidates, AgreesWithTheSlowReadingOnOverlappingTags) {
  // Whole attributes, so that many tags are candidates, and loose characters that open and close
  // quotes and make tag texts and values overlap.
  const char* fragments[] = {"<link",
                             "<LINK",
                             " rel=icon",
                             " rel=\"apple-touch-icon",
                             " REL='shortcut icon'",
                             " rel=mask-icon",
                             "/rel=icon",
                             " href=/a.svg",
                             " href=\"/x.SVG?v=1",
                             " href=data:x",
                             "/href=i",
                             " href='/p&#63;.svg'",
                             " sizes=32x32",
                             " sizes=\"0016 99999999999x",
                             " sizes=00000000000000000048X",
                             "/sizes=7",
                             " type=image/svg+xml",
                             " type='png",
                             "<link/rel='icon'href='a'sizes=",
                             "<link/rel='icon'href='a'type=",
                             "0x1",
                             "png",
                             " ",
                             "/",
                             "=",
                             "\"",
                             "'",
                             ">",
                             "svg",
                             ".svg",
                             "?",
                             "&#63;",
                             "&amp;",
                             "&",
                             "0",
                             "x",
                             "a",
                             "\u00a0",
                             "\t"};
  // The fixed seed gives the same pages on each run, and a mismatch prints the head that caused
  // it.
  std::mt19937 rng(5);
  size_t found = 0;
  for (int page = 0; page < 10000; ++page) {
    std::string head;
    int n = 1 + rng() % 60;
    for (int i = 0; i < n; ++i) head += fragments[rng() % std::size(fragments)];
    ASSERT_EQ(candidates(head), reference_candidates(head)) << head;
    found += candidates(head).size();
  }
  EXPECT_GT(found, 500u);  // the pages do hold candidates
}

// A name passes when it is made of ASCII letters, digits and hyphens in non-empty parts split by
// dots. Underscores, slashes, brackets and raw UTF-8 are refused, which matters because the domain
// becomes part of a file name. The total length may be 253 but not 254; one part of 253 characters
// passes, so parts have no shorter limit.
TEST(IsIconDomain, Table) {
  for (const char* ok : {"example.com", "a-b.c0", "x"}) EXPECT_TRUE(is_icon_domain(ok)) << ok;
  for (const char* bad : {"", ".x", "a..b", "[::1]", "ex_ample.com", "a/b", "caf\xC3\xA9.fr"})
    EXPECT_FALSE(is_icon_domain(bad)) << bad;
  EXPECT_TRUE(is_icon_domain(std::string(253, 'a')));
  EXPECT_FALSE(is_icon_domain(std::string(254, 'a')));
}

// Sites answer from a loopback server: every public name resolves to an address that the
// connector routes there.
class SiteIconWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
    connector->route_everything_else(server.port());
    png = testing::solid_png(4, 4, {200, 10, 10});
  }

  // Runs four workers on one pass and returns how many domains they settled. The threads hold pass
  // and client by reference, so they must be joined before this function returns. The scheme is
  // http because the loopback server is asked without TLS.
  size_t run(std::vector<std::string> domains) {
    SiteIconPass pass;
    pass.domains = std::move(domains);
    pass.icons_folder = dir.str();
    pass.scheme = "http";
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) workers.emplace_back([&] { site_icon_worker(client, pass); });
    for (auto& w : workers) w.join();
    return pass.settled.load();
  }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    // Directory order is unspecified, so the names are sorted. Temporary files would be listed
    // too, which lets a test on the exact list notice any that stay behind.
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::TempDir dir;
  HttpServer server;
  std::shared_ptr<FakeResolver> resolver = std::make_shared<FakeResolver>();
  std::shared_ptr<RoutingConnector> connector = std::make_shared<RoutingConnector>();
  HttpClient client{HttpClientConfig{kUserAgent, std::chrono::milliseconds(2000), 10}, resolver, connector};
  std::string png;
};

// The touch icon is tried first with 2180, then the two plain ones, which tie at 16 and so keep
// page order. The touch icon answers 200 but with HTML and the next one 404, so both are passed
// over; /err.png, in spite of its name, holds the picture.
TEST_F(SiteIconWorker, StoresTheFirstCandidateThatIsAPicture) {
  resolver->answer("example.com", {ip("93.184.216.34")});
  server.route("/", ScriptedResponse{200,
                                     {{"Content-Type", "text/html"}},
                                     "<head><link rel=icon href=/broken.png><link rel=icon href=/err.png>"
                                     "<link rel=apple-touch-icon href=/touch.png></head>"});
  server.route("/touch.png", ScriptedResponse{200, {{"Content-Type", "text/html"}}, "<html>soft 404</html>"});
  server.route("/broken.png", ScriptedResponse{404, {}, ""});
  server.route("/err.png", ScriptedResponse{200, {{"Content-Type", "image/png"}}, png});
  EXPECT_EQ(run({"example.com"}), 1u);
  EXPECT_EQ(files(), std::vector<std::string>{"site-example.com.png"});
  EXPECT_EQ(testing::read_file(dir / "site-example.com.png"), png);
  std::vector<std::string> asked;
  for (const auto& r : server.requests()) asked.push_back(r.target);
  EXPECT_EQ(asked, (std::vector<std::string>{"/", "/touch.png", "/broken.png", "/err.png"}));
}

// The one link of few.example has no route and yields no picture, so /favicon.ico is tried and
// stored. With five links, many.example uses up its four tries and is settled without an icon,
// although its /favicon.ico would have been a good picture.
TEST_F(SiteIconWorker, FaviconOnlyWithFewerThanFourLinks) {
  resolver->answer("few.example", {ip("93.184.216.34")});
  resolver->answer("many.example", {ip("93.184.216.35")});
  HttpServer many;
  connector->route_address(ip("93.184.216.35"), many.port());
  server.route("/", ScriptedResponse{200, {}, "<link rel=icon href=/a.png>"});
  server.route("/favicon.ico",
               ScriptedResponse{200, {{"Content-Type", "image/x-icon"}}, std::string("\0\0\1\0", 4) + "icon"});
  many.route("/", ScriptedResponse{200,
                                   {},
                                   "<link rel=icon href=/1><link rel=icon href=/2>"
                                   "<link rel=icon href=/3><link rel=icon href=/4><link rel=icon href=/5>"});
  many.route("/favicon.ico", ScriptedResponse{200, {}, png});
  EXPECT_EQ(run({"few.example", "many.example"}), 2u);
  EXPECT_EQ(files(), std::vector<std::string>{"site-few.example.ico"});
  EXPECT_EQ(many.request_count(), 5u);  // the page and four candidates, never /favicon.ico
  for (const auto& r : many.requests()) EXPECT_NE(r.target, "/5");
}

TEST_F(SiteIconWorker, SettledCountsAnsweredQuestionsOnly) {
  resolver->answer("none.example", {ip("93.184.216.34")});
  resolver->answer("ex_ample.com", {ip("93.184.216.34")});
  resolver->answer("private.example", {ip("192.168.1.2")});
  server.route("/", [&](const testing::RecordedRequest& r) {
    // The domains carry no port, so Host is the bare name, and one handler can play two sites.
    if (r.header("Host") == "ex_ample.com") return ScriptedResponse{200, {}, "<link rel=icon href=/i.png>"};
    return ScriptedResponse{200, {}, "<title>no icons</title>"};
  });
  server.route("/i.png", ScriptedResponse{200, {}, png});
  // none.example: no icon (settled); ex_ample.com: icon found but no file name (settled);
  // localhost and [::1]: not fetchable (settled, no request); private.example and
  // unresolvable.example: page not fetched (not settled).
  EXPECT_EQ(run({"none.example", "ex_ample.com", "localhost", "[::1]", "private.example", "unresolvable.example"}), 4u);
  EXPECT_TRUE(files().empty());
  for (const auto& r : server.requests()) {
    EXPECT_NE(r.header("Host"), "localhost");
    EXPECT_NE(r.header("Host"), "private.example");
  }
}

// The old file holds text that is no picture, so reading back png proves that its content was
// replaced, and the missing .tmp file that nothing temporary was left beside it.
TEST_F(SiteIconWorker, ReplacesAnIconOfTheSameName) {
  resolver->answer("example.com", {ip("93.184.216.34")});
  testing::write_file(dir / "site-example.com.png", "old");
  server.route("/", ScriptedResponse{200, {}, "<link rel=icon href=/i.png>"});
  server.route("/i.png", ScriptedResponse{200, {}, png});
  run({"example.com"});
  EXPECT_EQ(testing::read_file(dir / "site-example.com.png"), png);
  EXPECT_FALSE(fs::exists(dir / "site-example.com.png.tmp"));
}

// A link planted under the temporary name (or the icon's own) is replaced, never written through.
TEST_F(SiteIconWorker, ALinkUnderTheTemporaryNameIsNotFollowed) {
  resolver->answer("example.com", {ip("93.184.216.34")});
  testing::TempDir outside;
  testing::write_file(outside / "elsewhere", "not the program's");
  fs::create_symlink(outside / "elsewhere", dir / "site-example.com.png.tmp");
  server.route("/", ScriptedResponse{200, {}, "<link rel=icon href=/i.png>"});
  server.route("/i.png", ScriptedResponse{200, {}, png});
  run({"example.com"});
  EXPECT_EQ(testing::read_file(outside / "elsewhere"), "not the program's");
  EXPECT_EQ(testing::read_file(dir / "site-example.com.png"), png);
  // Reading a file follows links, so the content check above would also pass on a link; this one
  // makes sure that a regular file took the name.
  EXPECT_FALSE(fs::is_symlink(dir / "site-example.com.png"));
}

// A name goes only if it starts with "site-", ends in ".tmp" and has an icon name between them, so
// "site-.tmp" stays. Finished icons and the temporary files of others stay too.
TEST(SiteIconLeftovers, OnlyTheWorkersTemporaryNamesGo) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    bool removed;
  } cases[] = {
      {"site-example.com.png.tmp", true}, {"site-a.b.ico.tmp", true},   {"site-example.com.png", false},
      {"picture.png.tmp", false},         {"20240101-x.md.tmp", false}, {"site-.tmp", false},
  };
  for (const auto& c : cases) testing::write_file(dir / c.name, "x");
  remove_site_icon_leftovers(dir.str());
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
}

}  // namespace
}  // namespace pebblenook::web
