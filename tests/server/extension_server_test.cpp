// The extension API server over real loopback connections: the Host and Origin rules, methods and
// paths, bodies at and past the limit, first contact, and the cap on connections served at once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/files.h"
#include "server/extension_api_support.h"
#include "server/extension_request.h"
#include "server/extension_routes.h"
#include "server/extension_server.h"
#include "support/net_namespace.h"

namespace pebblenook::testing {
namespace {

using server::ExtensionRequest;
using server::RouteRequest;

// The exact bytes expected from /health. Tests compare the reply as a string, so key order and
// spacing count, not only the values; the doubled braces are how fmt writes a literal one.
std::string health_body() {
  return fmt::format(R"({{"app":"pebblenook","mode":"","ok":true,"theme":"","version":"{}"}})",
                     server::kProgramVersion);
}

struct RuleCase {
  const char* name;
  std::string method;
  std::string target;
  Headers headers;  // "{port}" in a value stands for the server's port
  int status;
  std::string body;  // "" : not checked beyond the status
};

// The port is known only once a server runs, so the table carries a placeholder. On port 40001,
// "localhost:{port}" becomes "localhost:40001", while a text without the placeholder comes back
// unchanged. Only the first placeholder is replaced, and 6 is its length.
std::string with_port(std::string text, uint16_t port) {
  size_t at = text.find("{port}");
  if (at != std::string::npos) text.replace(at, 6, std::to_string(port));
  return text;
}

TEST(ExtensionServer, OriginAndHostRules) {
  const std::string forbidden = R"({"error":"forbidden"})";
  const std::string not_found = R"({"error":"not found"})";
  std::string upper_origin = kOrigin;
  // Leaves the first 19 characters as they are and raises the rest, so the result differs from the
  // accepted origin in letter case alone.
  for (size_t i = 19; i < upper_origin.size(); ++i) upper_origin[i] = static_cast<char>(std::toupper(upper_origin[i]));
  // The rows also fix the order of the checks: a Host or Origin refusal comes before routing, so
  // /api/nothing without an Origin expects 403, while /nothing, outside /api/, expects 404.
  // /health needs neither header, but refuses a wrong one when it is sent.
  const std::vector<RuleCase> cases = {
      {"no headers at all", "GET", "/health", {}, 200, health_body()},
      {"host 127.0.0.1 with port", "GET", "/health", {{"Host", "127.0.0.1:{port}"}}, 200, health_body()},
      {"host localhost with port and origin",
       "GET",
       "/health",
       {{"Host", "localhost:{port}"}, {"Origin", kOrigin}},
       200,
       ""},
      {"second origin", "GET", "/health", {{"Origin", kOtherOrigin}}, 200, ""},
      {"host without port", "GET", "/health", {{"Host", "localhost"}}, 403, forbidden},
      {"host ip without port", "GET", "/health", {{"Host", "127.0.0.1"}}, 403, forbidden},
      {"host in capitals", "GET", "/health", {{"Host", "LOCALHOST:{port}"}}, 403, forbidden},
      {"host ipv6 loopback", "GET", "/health", {{"Host", "[::1]:{port}"}}, 403, forbidden},
      {"host other port", "GET", "/health", {{"Host", "127.0.0.1:1"}}, 403, forbidden},
      {"web page origin on health", "GET", "/health", {{"Origin", "https://example.com"}}, 403, forbidden},
      {"null origin", "GET", "/health", {{"Origin", "null"}}, 403, forbidden},
      {"origin in other case", "GET", "/health", {{"Origin", upper_origin}}, 403, forbidden},
      {"origin with trailing slash", "GET", "/health", {{"Origin", kOrigin + "/"}}, 403, forbidden},
      {"header names in odd case",
       "POST",
       "/api/hello",
       {{"ORIGIN", kOrigin}, {"hOsT", "localhost:{port}"}},
       200,
       R"({"ok":true})"},
      {"first origin counts (valid first)",
       "POST",
       "/api/hello",
       {{"Origin", kOrigin}, {"Origin", "https://evil.example"}},
       200,
       R"({"ok":true})"},
      {"first origin counts (evil first)",
       "POST",
       "/api/hello",
       {{"Origin", "https://evil.example"}, {"Origin", kOrigin}},
       403,
       forbidden},
      {"first host counts", "GET", "/health", {{"Host", "evil.example"}, {"Host", "127.0.0.1:{port}"}}, 403, forbidden},
      // Everything under /api/ is the extension's alone: other programs and users get nothing.
      {"api without origin", "POST", "/api/hello", {{"Host", "127.0.0.1:{port}"}}, 403, forbidden},
      {"lookup without origin", "GET", "/api/lookup?url=https://example.com/", {}, 403, forbidden},
      {"unknown api path without origin", "GET", "/api/nothing", {}, 403, forbidden},
      {"options has no preflight", "OPTIONS", "/api/save", {{"Origin", kOrigin}}, 404, not_found},
      {"trailing slash", "GET", "/health/", {}, 404, not_found},
      {"path in capitals", "GET", "/HEALTH", {}, 404, not_found},
      {"post to health", "POST", "/health", {}, 404, not_found},
      {"get to a post route", "GET", "/api/hello", {{"Origin", kOrigin}}, 404, not_found},
      {"method in lower case", "get", "/health", {}, 404, not_found},
      {"query ignored for routing", "GET", "/health?x=1", {}, 200, health_body()},
      {"unknown path", "GET", "/nothing", {}, 404, not_found},
      {"target that is no URL", "GET", ":99999/health", {}, 400, R"({"error":"bad url"})"},
  };
  ApiServer server;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Headers headers;
    for (const auto& [n, v] : c.headers) headers.emplace_back(n, with_port(v, server.port()));
    RawReply reply = raw_exchange(server.port(), raw_request(c.method, c.target, headers));
    EXPECT_EQ(reply.status, c.status);
    if (!c.body.empty()) {
      EXPECT_EQ(reply.body, c.body);
    }
    EXPECT_EQ(reply.header("Content-Type"), "application/json");
    // Holds for accepted origins too: no reply in the table carries a CORS grant, so a browser
    // doesn't let an ordinary page read it.
    EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), "");
  }
}

TEST(ExtensionServer, HeadIsNotFoundWithoutBody) {
  ApiServer server;
  RawConnection connection(server.port());
  // Keep-alive: a body after the HEAD reply would be read as the start of the next reply.
  connection.send("HEAD /health HTTP/1.1\r\n\r\nGET /health HTTP/1.1\r\n\r\n");
  // The reader is told that no body follows, although Content-Length announces one: the 21 bytes
  // of {"error":"not found"}.
  RawReply head = connection.read_reply(true);
  EXPECT_EQ(head.status, 404);
  EXPECT_EQ(head.header("Content-Length"), "21");
  RawReply get = connection.read_reply();
  EXPECT_EQ(get.status, 200);
  EXPECT_EQ(get.body, health_body());
}

// A stand-in for the save route that shows what the body reader made of the body.
server::RouteTable echo_body_routes() {
  server::RouteTable routes;
  routes[{"POST", "/api/save"}] = [](App&, const RouteRequest& request) -> Result<nlohmann::json> {
    // The parsed value is dropped, as only whether the body can be read matters here. A failure
    // passes its text on as the route's error, which the tests then see in the reply.
    auto body = server::read_save_body(*request.request);
    if (!body) return make_error(body.error());
    return nlohmann::json{{"bytes", request.request->body.size()}};
  };
  return routes;
}

TEST(ExtensionServer, SaveBodiesAtAndPastTheLimit) {
  ApiServer server(echo_body_routes());
  const std::string prefix = R"({"title":")";
  const std::string suffix = R"("})";
  // The filler makes up for the 10 bytes of prefix and 2 of suffix: 16777216 - 12 = 16777204
  // letters, for a body of exactly the limit, which must still pass.
  std::string exact = prefix + std::string(server::kMaxBodyBytes - prefix.size() - suffix.size(), 'a') + suffix;
  ASSERT_EQ(exact.size(), server::kMaxBodyBytes);
  RawReply at_limit = server.ask("POST", "/api/save", exact);
  EXPECT_EQ(at_limit.status, 200);
  EXPECT_EQ(at_limit.body, R"({"bytes":16777216})");

  // Here the filler alone fills the limit, so the body is 12 bytes too long. It is well-formed
  // JSON as sent, so the parse error expected below comes from the limit and not from the content.
  std::string over = prefix + std::string(server::kMaxBodyBytes, 'a') + suffix;
  RawReply past = server.ask("POST", "/api/save", over);
  EXPECT_EQ(past.status, 400);
  EXPECT_EQ(past.body.rfind(R"({"error":"bad JSON: )", 0), 0u) << past.body;

  // The same in chunks, where the length is only known as it arrives.
  std::string chunked = "POST /api/save HTTP/1.1\r\nOrigin: " + kOrigin + "\r\nTransfer-Encoding: chunked\r\n\r\n";
  // The loop runs from 0 to 16 MiB inclusive in steps of 1 MiB, so it writes 17 chunks, one more
  // than the limit holds. Each starts with its size in hex, 100000, and the empty chunk after the
  // loop ends the body.
  const size_t chunk = 1024 * 1024;
  for (size_t sent = 0; sent <= server::kMaxBodyBytes; sent += chunk)
    chunked += fmt::format("{:x}\r\n{}\r\n", chunk, std::string(chunk, ' '));
  chunked += "0\r\n\r\n";
  RawReply past_chunked = raw_exchange(server.port(), chunked);
  EXPECT_EQ(past_chunked.status, 400);
  EXPECT_EQ(past_chunked.body.rfind(R"({"error":"bad JSON: )", 0), 0u) << past_chunked.body;

  // 0xC3 opens a two-byte sequence, but 0x28 is a plain "(" and no continuation byte. This failure
  // has a message of its own, without the "bad JSON" prefix.
  RawReply not_utf8 = server.ask("POST", "/api/save", "{\"title\":\"\xC3\x28\"}");
  EXPECT_EQ(not_utf8.status, 400);
  EXPECT_EQ(not_utf8.body, R"({"error":"stream did not contain valid UTF-8"})");

  // Empty, blank, a repeated key, text after the value, and an unclosed object. The repeated key
  // needs a check beyond plain nlohmann parsing, which would accept it.
  for (std::string bad : {"", "   ", R"({"url":"a","url":"b"})", R"({"url":"a"} x)", "{"}) {
    RawReply reply = server.ask("POST", "/api/save", bad);
    EXPECT_EQ(reply.status, 400) << bad;
    EXPECT_EQ(reply.body.rfind(R"({"error":"bad JSON: )", 0), 0u) << bad << " -> " << reply.body;
  }
  EXPECT_NE(server.ask("POST", "/api/save", R"({"url":"a","url":"b"})").body.find("url"), std::string::npos);
}

TEST(ExtensionServer, FirstContactOncePerRun) {
  ApiServer server;
  const auto marker = server.t.files.dir / "config" / "extension_seen";
  // The config folder itself is missing at the start, so noticing the extension has to create it
  // along with the marker.
  ASSERT_FALSE(std::filesystem::exists(marker.parent_path()));

  // Without an Origin nothing is noticed.
  EXPECT_EQ(raw_exchange(server.port(), raw_request("GET", "/health", {{"Host", server.host()}})).status, 200);
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_TRUE(server.t.shell.events_named("extension-connected").empty());

  // The first extension request counts even when its path names no route.
  EXPECT_EQ(server.ask("GET", "/nothing").status, 404);
  ASSERT_TRUE(std::filesystem::exists(marker));
  EXPECT_EQ(*read_file_bytes(marker.string()), "1");
  EXPECT_EQ(server.t.shell.events_named("extension-connected").size(), 1u);

  // With the marker deleted, a second request neither writes it again nor emits another event:
  // once noticed, the running server goes by its own memory and not by the file.
  std::filesystem::remove(marker);
  EXPECT_EQ(server.ask("POST", "/api/hello").status, 200);
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_EQ(server.t.shell.events_named("extension-connected").size(), 1u);
}

TEST(ExtensionServer, FirstContactAtOnceFromManyRequests) {
  ApiServer server;
  std::vector<std::thread> clients;
  // Eight threads race for the first contact. Were looking and noting two separate steps, several
  // could find it still open and each emit the event.
  for (int i = 0; i < 8; ++i) clients.emplace_back([&] { server.ask("POST", "/api/hello"); });
  for (auto& c : clients) c.join();
  EXPECT_EQ(server.t.shell.events_named("extension-connected").size(), 1u);
}

TEST(ExtensionServer, GarbageRequestIsRefusedAndServerGoesOn) {
  ApiServer server;
  RawReply garbage = raw_exchange(server.port(), "\x01\x02 not http\r\n\r\n");
  EXPECT_EQ(garbage.status, 400);
  EXPECT_EQ(raw_exchange(server.port(), raw_request("GET", "/health", {})).status, 200);
}

TEST(ExtensionServer, BindFailureNamesTheError) {
  ApiServer first;
  TestApp other;
  server::ExtensionServerOptions options;
  options.port = first.port();
  // The first server still holds the port, so this bind must fail. It reports that through its
  // Result, and 98 is Linux's number for an address already in use.
  auto second = server::ExtensionServer::bind(other.app, options, {});
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().find("(os error 98)"), std::string::npos) << second.error();
}

}  // namespace
}  // namespace pebblenook::testing

namespace pebblenook::testing {
namespace {

// The API's port is fixed, so the test runs in a network namespace of its own, where sockets
// elsewhere on the machine don't count.
TEST(ExtensionServer, TakenPortLeavesTheProgramWithoutTheApi) {
  // Whoever holds the port (this test, or another program), the API says so once and returns.
  ASSERT_TRUE(enter_own_network_namespace());
  int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(server::kExtensionApiPort);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  (void)(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(holder, 1) == 0);
  TestApp t;
  ::testing::internal::CaptureStderr();
  start_extension_api(t.app);
  std::string log = ::testing::internal::GetCapturedStderr();
  ::close(holder);
  // Compares the whole of what was written to stderr, so a second line would fail the test.
  EXPECT_EQ(log, "extension API disabled, can't bind 127.0.0.1:41920: Address already in use (os error 98)\n");
}

}  // namespace
}  // namespace pebblenook::testing
