/*
 * Checks the fetching of web pages with and without the guard that keeps requests away from
 * private addresses. Tables first pin the verdicts on URLs, hosts and single addresses; the
 * fixture tests then send requests through a client whose name lookups and connections are faked,
 * with loopback servers answering. Each of those tests sets up names and routes first, then
 * fetches, then reads the logs of the resolver, connector and server to see what really went out.
 * Logs grow for the whole test, so counts taken after several fetches are totals.
 */
#include "web/guarded_fetch.h"
#include "web/public_host.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/fake_net.h"
#include "support/http_server.h"

namespace pebblenook::web {
namespace {

using testing::FakeResolver;
using testing::HttpServer;
using testing::ip;
using testing::RoutingConnector;
using testing::ScriptedResponse;

// Every connection, wherever libcurl meant it to go, lands on `server`: a request that slipped
// past a refusal would show up in its log.
class GuardedFetch : public ::testing::Test {
 protected:
  // libcurl takes proxies from the environment, so a setting on the machine running the tests
  // would divert requests from the fake connector. The proxy tests set what they need afterwards.
  void SetUp() override {
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
      unsetenv(name);
    connector->route_everything_else(server.port());
    resolver->answer("public.example", {ip("93.184.216.34")});
    resolver->answer("private.example", {ip("10.0.0.5")});
  }

  HttpClient& client() { return client_; }
  // The host resolves to a public address and the port is the loopback server's, so these URLs
  // pass the guard and still end up at `server`.
  std::string at(const std::string& path) const {
    return "http://public.example:" + std::to_string(server.port()) + path;
  }

  HttpServer server;
  std::shared_ptr<FakeResolver> resolver = std::make_shared<FakeResolver>();
  std::shared_ptr<RoutingConnector> connector = std::make_shared<RoutingConnector>();
  // Declared last because its initializer uses the resolver and connector, and members are
  // initialized in the order they are declared.
  HttpClient client_{HttpClientConfig{kUserAgent, std::chrono::milliseconds(1500), 10}, resolver, connector};
};

TEST(IsFetchableUrl, Table) {
  struct Case {
    const char* url;
    bool fetchable;
  } cases[] = {
      {"https://example.com/", true},
      {"HTTP://example.com/", true},
      {"https://example.com./", true},
      {"https://intranet.example.com/", true},
      {"https://8.8.8.8/", true},
      {"https://[2001:db8::1]/", true},
      {"https://localhost:8080/", false},
      {"https://mylocalhost/", false},
      {"https://a.localhost/", false},
      {"http://printer/", false},
      {"https://nas.local/", false},
      {"https://local/", false},
      {"https://x.lan/", false},
      {"https://svc.internal/", false},
      {"https://box.home.arpa/", false},
      {"https://media.home/", false},
      {"https://a.b.corp/", false},
      {"https://portal.intranet/", false},
      {"https://NAS.LOCAL./", false},
      {"https://127.0.0.1/", false},
      {"http://0x7f.1/", false},  // 127.0.0.1 in another notation
      {"http://2130706433/", false},
      {"https://[::1]/", false},
      {"https://[::ffff:10.0.0.1]/", false},
      {"ftp://example.com/", false},
      {"https://./", false},
      {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_fetchable_url(c.url), c.fetchable) << c.url;
}

// Hosts as the window's request filter gets them from the web process: already in the URL
// parser's form, IPv6 addresses without brackets.
TEST(IsPublicHost, HostsAsTheWindowSeesThem) {
  // An IPv6 address gets the same verdict with or without brackets, an IPv4 address mapped into
  // IPv6 is judged by the IPv4 part, and an empty host is not public.
  struct Case {
    const char* host;
    bool is_public;
  } cases[] = {
      {"example.com", true},    {"93.184.216.34", true},
      {"2606:4700::1", true},   {"[2606:4700::1]", true},
      {"localhost", false},     {"app.localhost", false},
      {"127.0.0.1", false},     {"::1", false},
      {"[::1]", false},         {"::ffff:192.168.1.1", false},
      {"fe80::1", false},       {"169.254.169.254", false},
      {"10.1.2.3", false},      {"router", false},
      {"printer.local", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_public_host(c.host), c.is_public) << c.host;
}

TEST(IsPublicIp, Table) {
  struct Case {
    const char* address;
    bool is_public;
  } cases[] = {
      {"100.63.255.255", true},
      {"100.128.0.0", true},
      {"100.64.0.1", false},
      {"100.127.255.255", false},
      {"172.15.0.1", true},
      {"172.32.0.1", true},
      {"172.16.0.1", false},
      {"172.31.255.255", false},
      {"0.0.0.1", true},
      {"0.0.0.0", false},
      {"255.255.255.255", false},
      {"255.255.255.254", true},
      {"10.255.0.1", false},
      {"127.8.8.8", false},
      {"169.254.1.1", false},
      {"169.253.1.1", true},
      {"192.168.0.1", false},
      {"192.169.0.1", true},
      {"224.0.0.1", true},
      {"8.8.8.8", true},
      {"::", false},
      {"::1", false},
      {"::2", true},
      {"fe80::1", false},
      {"febf::1", false},
      {"fec0::1", true},
      {"fc00::1", false},
      {"fdff::1", false},
      {"::ffff:192.168.1.1", false},
      {"::ffff:8.8.8.8", true},
      {"::192.168.1.1", true},
      {"2001:db8::1", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_public_ip(ip(c.address)), c.is_public) << c.address;
}

TEST_F(GuardedFetch, RefusalsNeverReachTheNetwork) {
  // One private address among several is enough to refuse the whole name, since a connection might
  // pick any of them. A name that resolves to nothing is refused with the same text, as is
  // unknown.example, for which no answer is set.
  resolver->answer("mixed.example", {ip("93.184.216.34"), ip("192.168.1.20")});
  resolver->answer("mapped.example", {ip("::ffff:127.0.0.1")});
  resolver->answer("empty.example", std::vector<IpAddress>{});
  const std::string port = ":" + std::to_string(server.port());
  struct Case {
    std::string url;
    std::string error;  // "" means the "not fetched" text naming the URL
  } cases[] = {
      {"HTTP://example.com/", "only http(s) URLs are fetched"},
      {"ftp://example.com/", "only http(s) URLs are fetched"},
      {" http://public.example/", "only http(s) URLs are fetched"},
      {"http://localhost" + port + "/", ""},
      {"http://printer" + port + "/", ""},
      {"http://nas.local" + port + "/", ""},
      {"https://box.home.arpa/", ""},
      {"http://a.b.corp/", ""},
      {"http://127.0.0.1" + port + "/", ""},
      {"http://0x7f.1" + port + "/", ""},
      {"http://10.1.2.3/", ""},
      {"http://172.20.0.1/", ""},
      {"http://192.168.1.1/", ""},
      {"http://100.64.0.1/", ""},
      {"http://169.254.169.254/latest/meta-data/", ""},
      {"http://0.0.0.0/", ""},
      {"http://[::1]" + port + "/", ""},
      {"http://[fe80::1]/", ""},
      {"http://[fd00::1]/", ""},
      {"http://[::ffff:192.168.1.1]/", ""},
      {"http://private.example" + port + "/", ""},
      {"http://mixed.example" + port + "/", ""},
      {"http://mapped.example" + port + "/", ""},
      {"http://empty.example" + port + "/", ""},
      {"http://unknown.example" + port + "/", ""},
  };
  for (const auto& c : cases) {
    auto got = http_get_guarded(client(), c.url, 1000, true);
    ASSERT_FALSE(got.ok()) << c.url;
    EXPECT_EQ(got.error(), c.error.empty() ? "not fetched: " + c.url + " is not a public address" : c.error);
  }
  // Checked once after the loop, so zero holds for all cases together. The connector's log also
  // covers attempts that never became a request, such as a connection opened for an https URL.
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_TRUE(connector->wanted().empty());
}

// The scheme test is case-sensitive and applies in both modes, so turning the guard off doesn't
// widen the accepted schemes.
TEST_F(GuardedFetch, UpperCaseSchemeIsRefusedUnguardedToo) {
  auto got = http_get_guarded(client(), "HTTP://public.example/", 1000, false);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "only http(s) URLs are fetched");
  EXPECT_EQ(server.request_count(), 0u);
}

// The same name is refused in the guarded table above; here the last argument turns off the
// address check and the request goes through.
TEST_F(GuardedFetch, PrivateNameIsFetchedUnguarded) {
  server.route("/page", ScriptedResponse{200, {{"Content-Type", "text/html"}}, "hello"});
  std::string url = "http://private.example:" + std::to_string(server.port()) + "/page";
  auto got = http_get_guarded(client(), url, 1000, false);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->body, "hello");
  EXPECT_EQ(got->content_type, "text/html");
}

TEST_F(GuardedFetch, ConnectsOnlyToTheAddressThatWasChecked) {
  // The name answers a public address first and a private one afterwards (DNS rebinding); the
  // connection must go to the public answer, and the name is asked once.
  HttpServer other;
  resolver->answer_in_turn("rebind.example", {{ip("93.184.216.34")}, {ip("10.0.0.5")}});
  connector->route_address(ip("10.0.0.5"), other.port());
  server.route("/", ScriptedResponse{200, {}, "public"});
  auto got = http_get_guarded(client(), "http://rebind.example:" + std::to_string(server.port()) + "/", 1000, true);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->body, "public");
  EXPECT_EQ(resolver->calls(), std::vector<std::string>{"rebind.example"});
  ASSERT_EQ(connector->wanted().size(), 1u);
  EXPECT_EQ(connector->wanted()[0].address, ip("93.184.216.34"));
  EXPECT_EQ(other.request_count(), 0u);
  ASSERT_EQ(server.request_count(), 1u);
  // Pinning the connection to an address must not change the Host header: the server still has to
  // see the name and port from the URL.
  EXPECT_EQ(server.requests()[0].header("Host"), "rebind.example:" + std::to_string(server.port()));
}

TEST_F(GuardedFetch, SendsTheProgramsUserAgent) {
  server.route("/", ScriptedResponse{200, {}, "ok"});
  ASSERT_TRUE(http_get_guarded(client(), at("/"), 1000, true).ok());
  // The header comparison below would still hold after an edit to kUserAgent, because both sides
  // change together. The fixed length catches an edit that alters its size.
  EXPECT_EQ(std::string(kUserAgent).size(), 122u);
  EXPECT_EQ(server.requests().at(0).header("User-Agent"), kUserAgent);
  EXPECT_EQ(server.requests().at(0).method, "GET");
}

// Builds an answer with an empty body and a Location header, which may be relative or absolute.
ScriptedResponse redirect(const std::string& location, int status = 302) {
  return ScriptedResponse{status, {{"Location", location}}, ""};
}

TEST_F(GuardedFetch, FollowsFiveRedirectsAndRefusesTheSixth) {
  // Sets up /r0 to /r1 and so on up to /r5 to /r6. The next line replaces the route for /r5,
  // leaving five redirects and a final page, which makes six requests.
  for (int i = 0; i < 6; ++i) server.route("/r" + std::to_string(i), redirect("/r" + std::to_string(i + 1)));
  server.route("/r5", ScriptedResponse{200, {}, "end of chain"});
  auto five = http_get_guarded(client(), at("/r0"), 1000, true);
  ASSERT_TRUE(five.ok()) << five.error();
  EXPECT_EQ(five->body, "end of chain");
  EXPECT_EQ(server.request_count(), 6u);
  EXPECT_EQ(resolver->calls().size(), 6u);  // every hop is resolved and checked again

  server.route("/r5", redirect("/r6", 304));  // any 3xx counts as a redirect
  server.route("/r6", ScriptedResponse{200, {}, "too far"});
  // The requests for /r0 to /r5 are repeated, but now the answer from /r5 is itself a sixth
  // redirect. The limit ends the fetch before its target is asked for, so the total goes from 6 to
  // 12.
  auto six = http_get_guarded(client(), at("/r0"), 1000, true);
  ASSERT_FALSE(six.ok());
  EXPECT_EQ(six.error(), "too many redirects");
  EXPECT_EQ(server.request_count(), 12u);  // six more, and never /r6
}

// A public first hop must not vouch for the next one. A wrong scheme also gets a different text
// here: ftp as the starting URL says "only http(s) URLs are fetched", while ftp as a redirect
// target is reported as not a public address.
TEST_F(GuardedFetch, RedirectHopsAreCheckedAgain) {
  const std::string port = std::to_string(server.port());
  struct Case {
    std::string location;
    std::string error;
  } cases[] = {
      {"http://192.168.1.1:" + port + "/", "not fetched: http://192.168.1.1:" + port + "/ is not a public address"},
      {"https://192.168.1.1/", "not fetched: https://192.168.1.1/ is not a public address"},
      {"http://nas.local:" + port + "/x", "not fetched: http://nas.local:" + port + "/x is not a public address"},
      {"http://private.example:" + port + "/x",
       "not fetched: http://private.example:" + port + "/x is not a public address"},
      {"ftp://public.example/x", "not fetched: ftp://public.example/x is not a public address"},
  };
  for (const auto& c : cases) {
    server.route("/start", redirect(c.location));
    // The log keeps growing across the cases, so each one is measured from its own starting count.
    size_t before = server.request_count();
    auto got = http_get_guarded(client(), at("/start"), 1000, true);
    ASSERT_FALSE(got.ok()) << c.location;
    EXPECT_EQ(got.error(), c.error);
    EXPECT_EQ(server.request_count(), before + 1) << "only the first hop may reach the server: " << c.location;
  }
}

TEST_F(GuardedFetch, RelativeLocationResolvesAgainstTheCurrentUrl) {
  // The leading slash replaces the whole path, so /dir is dropped. The route is found by path
  // alone, while the logged target keeps the query.
  server.route("/dir/start", redirect("/next?a=1"));
  server.route("/next", ScriptedResponse{200, {}, "next"});
  auto got = http_get_guarded(client(), at("/dir/start"), 1000, true);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->body, "next");
  EXPECT_EQ(server.requests().back().target, "/next?a=1");
}

TEST_F(GuardedFetch, RedirectWithoutUsableLocationFails) {
  server.route("/none", ScriptedResponse{302, {}, ""});
  // The Location holds the raw UTF-8 bytes of "é" instead of a percent escape, and such a value is
  // treated just like a missing header.
  server.route("/bad", redirect("/caf\xC3\xA9"));
  for (const char* path : {"/none", "/bad"}) {
    auto got = http_get_guarded(client(), at(path), 1000, true);
    ASSERT_FALSE(got.ok()) << path;
    EXPECT_EQ(got.error(), "redirect without a location");
  }
}

TEST_F(GuardedFetch, UnguardedFollowsTenRedirectsWithoutChecks) {
  const std::string port = std::to_string(server.port());
  // /u0 to /u9 are ten redirects once /u10 is replaced by a plain page, which is as many as the
  // unguarded mode follows.
  for (int i = 0; i < 11; ++i) server.route("/u" + std::to_string(i), redirect("/u" + std::to_string(i + 1)));
  server.route("/u10", ScriptedResponse{200, {}, "ten"});
  // In guarded mode this hop would be refused because private.example resolves to 10.0.0.5.
  // Unguarded it must reach /u10 and succeed.
  server.route("/to-private", redirect("http://private.example:" + port + "/u10"));
  auto ten = http_get_guarded(client(), at("/u0"), 1000, false);
  ASSERT_TRUE(ten.ok()) << ten.error();
  EXPECT_EQ(ten->body, "ten");
  auto private_hop = http_get_guarded(client(), at("/to-private"), 1000, false);
  ASSERT_TRUE(private_hop.ok()) << private_hop.error();

  // Turning /u10 into a redirect makes it the eleventh. The requests for /u0 to /u10 are still
  // sent, which gives the 11 counted below, but /u11 is not.
  server.route("/u10", redirect("/u11"));
  server.route("/u11", ScriptedResponse{200, {}, "eleven"});
  size_t before = server.request_count();
  auto eleven = http_get_guarded(client(), at("/u0"), 1000, false);
  ASSERT_FALSE(eleven.ok());
  EXPECT_NE(eleven.error().find("too many redirects"), std::string::npos) << eleven.error();
  EXPECT_EQ(server.request_count(), before + 11);
}

TEST_F(GuardedFetch, BodyLimit) {
  // The limit is inclusive: with 1000 allowed, 999 and 1000 bytes pass and 1001 fails. The outcome
  // and the error text are the same in both modes, and the text names the limit, not the size
  // received.
  server.route("/exact", ScriptedResponse{200, {}, std::string(1000, 'a')});
  server.route("/short", ScriptedResponse{200, {}, std::string(999, 'a')});
  server.route("/long", ScriptedResponse{200, {}, std::string(1001, 'a')});
  ScriptedResponse chunked{200, {}, std::string(50000, 'b')};
  chunked.chunked = true;  // no Content-Length to refuse up front: the reader must stop it
  server.route("/long-chunked", chunked);
  for (bool guarded : {true, false}) {
    EXPECT_EQ(http_get_guarded(client(), at("/exact"), 1000, guarded)->body.size(), 1000u);
    EXPECT_EQ(http_get_guarded(client(), at("/short"), 1000, guarded)->body.size(), 999u);
    for (const char* path : {"/long", "/long-chunked"}) {
      auto got = http_get_guarded(client(), at(path), 1000, guarded);
      ASSERT_FALSE(got.ok()) << path;
      EXPECT_EQ(got.error(), "the response is larger than 1000 bytes");
    }
  }
}

TEST_F(GuardedFetch, TimeLimitEndsAStalledAnswer) {
  // A separate client with a 200 ms limit keeps the test short. It shares the fixture's resolver
  // and connector, so the URL from at() works with it too.
  HttpClient quick{HttpClientConfig{kUserAgent, std::chrono::milliseconds(200), 10}, resolver, connector};
  ScriptedResponse stall;
  stall.stall = true;
  server.route("/stall", stall);
  HttpFailure failure;
  // send reports the kind of failure through its second argument, while http_get_guarded returns
  // only text, so the same stall is checked through both.
  auto got = quick.send(HttpRequest{at("/stall"), HttpMethod::get, 1000, true}, &failure);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(failure.kind, HttpErrorKind::timeout) << got.error();
  auto guarded = http_get_guarded(quick, at("/stall"), 1000, true);
  ASSERT_FALSE(guarded.ok());
  EXPECT_NE(guarded.error().find("timed out"), std::string::npos) << guarded.error();
}

TEST_F(GuardedFetch, ErrorStatusFailsInBothModes) {
  server.route("/gone", ScriptedResponse{404, {}, "no"});
  for (bool guarded : {true, false}) {
    auto got = http_get_guarded(client(), at("/gone"), 1000, guarded);
    ASSERT_FALSE(got.ok());
    EXPECT_NE(got.error().find("404"), std::string::npos) << got.error();
  }
  // Going through send shows the status as a number, which callers can use without searching the
  // message.
  HttpFailure failure;
  EXPECT_FALSE(client().send(HttpRequest{at("/gone"), HttpMethod::get, 1000, true}, &failure).ok());
  EXPECT_EQ(failure.kind, HttpErrorKind::status);
  EXPECT_EQ(failure.status, 404);
}

TEST_F(GuardedFetch, ContentTypeIsLowerCasedOrEmpty) {
  server.route("/mixed", ScriptedResponse{200, {{"Content-Type", "Text/HTML; Charset=UTF-8"}}, "x"});
  server.route("/none", ScriptedResponse{200, {}, "x"});
  // Bytes outside ASCII make the whole value count as absent; the readable "text/html" in front is
  // not kept. Parameters are otherwise kept and lower-cased with the type, as /mixed shows.
  server.route("/binary", ScriptedResponse{200, {{"Content-Type", "text/html; x=\xC3\xA9"}}, "x"});
  EXPECT_EQ(http_get_guarded(client(), at("/mixed"), 100, true)->content_type, "text/html; charset=utf-8");
  EXPECT_EQ(http_get_guarded(client(), at("/none"), 100, true)->content_type, "");
  EXPECT_EQ(http_get_guarded(client(), at("/binary"), 100, true)->content_type, "");
}

TEST_F(GuardedFetch, ProxyFromTheEnvironment) {
  // The loopback server plays the proxy: it receives the request in absolute form.
  HttpServer proxy;
  proxy.route("/via-proxy", ScriptedResponse{200, {}, "proxied"});
  for (const char* variable : {"HTTP_PROXY", "http_proxy", "ALL_PROXY"}) {
    // client_ already exists at this point, so the variable has to be picked up when the request
    // is made, not when the client is built.
    setenv(variable, proxy.origin().c_str(), 1);
    auto got = http_get_guarded(client(), "http://public.example/via-proxy", 1000, false);
    // Unset before the assertions, because a failed ASSERT leaves the test at once and the
    // variable would stay set for the rest of the process.
    unsetenv(variable);
    ASSERT_TRUE(got.ok()) << variable << ": " << got.error();
    EXPECT_EQ(got->body, "proxied");
    EXPECT_EQ(proxy.requests().back().target, "http://public.example/via-proxy") << variable;
  }
  // Without the proxy the connection would have landed on the fixture's server, so its empty log
  // shows that none of the three fetches went direct.
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(GuardedFetch, NoProxyNamesGoDirect) {
  HttpServer proxy;
  server.route("/direct", ScriptedResponse{200, {}, "direct"});
  for (const char* variable : {"HTTP_PROXY", "http_proxy"}) {
    setenv(variable, proxy.origin().c_str(), 1);
    // The entry is a bare host name, and it must match although the URL also carries a port.
    setenv("NO_PROXY", "public.example", 1);
    auto got = http_get_guarded(client(), at("/direct"), 1000, false);
    unsetenv(variable);
    unsetenv("NO_PROXY");
    ASSERT_TRUE(got.ok()) << variable << ": " << got.error();
    EXPECT_EQ(got->body, "direct") << variable;
  }
  EXPECT_EQ(proxy.request_count(), 0u);
}

TEST_F(GuardedFetch, HeadRequestFollowsRedirects) {
  server.route("/thumb", redirect("/thumb2"));
  server.route("/thumb2", ScriptedResponse{200, {{"Content-Type", "image/jpeg"}}, "jpegbytes"});
  auto got = client().send(HttpRequest{at("/thumb"), HttpMethod::head, 0, true});
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->status, 200);
  // The method must survive the redirect; a switch to GET on the second hop would show in this
  // last log entry.
  EXPECT_EQ(server.requests().back().method, "HEAD");
}

}  // namespace
}  // namespace pebblenook::web
