// Local clients that misbehave on purpose: trickling headers, endless bodies, clients that keep
// sending after their answer, broken chunked bodies and more connections than the server keeps.
// None of them may keep a well-behaved client from its answer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <thread>

#include "server/extension_api_support.h"

namespace pebblenook::testing {
namespace {

using namespace std::chrono_literals;

const std::string kHealth = "GET /health HTTP/1.1\r\nConnection: close\r\n\r\n";

// Sends one byte every `every` on its own thread until the server stops taking them or `count`
// were sent; `closed()` tells whether the server ended the connection first.
class Dripper {
 public:
  Dripper(uint16_t port, std::string opening, std::chrono::milliseconds every, int count)
      : Dripper(std::make_unique<RawConnection>(port), std::move(opening), every, count) {}
  // Goes on sending on a connection the test has already used.
  Dripper(std::unique_ptr<RawConnection> connection, std::string opening, std::chrono::milliseconds every, int count)
      : connection_(std::move(connection)), thread_([this, opening, every, count] {
          bool ok = opening.empty() || connection_->send(opening);
          for (int i = 0; ok && i < count && !stop_; ++i) {
            std::this_thread::sleep_for(every);
            ok = connection_->send("x");
          }
          closed_ = !ok;
          running_ = false;
        }) {}
  ~Dripper() {
    stop_ = true;
    thread_.join();
  }
  bool running() const { return running_; }
  bool closed() const { return closed_; }
  void wait() {
    while (running_) std::this_thread::sleep_for(10ms);
  }

 private:
  std::unique_ptr<RawConnection> connection_;
  std::atomic<bool> stop_{false}, running_{true}, closed_{false};
  std::thread thread_;
};

// Waits until `holds` is true or a time far beyond what a loaded machine needs has passed, and
// answers it: what the server does after the client has its answer (hand a slot back, close a
// connection) comes a little later, and on a busy machine much later.
template <class Check>
bool eventually(Check holds) {
  const auto until = std::chrono::steady_clock::now() + 120s;
  while (!holds() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  return holds();
}

bool slots_come_free(ApiServer& server) {
  return eventually([&] { return server.api->counts().serving == 0; });
}

TEST(ExtensionServerAbuse, TricklingHeadersHoldNoSlot) {
  ApiServer server(server::extension_routes(), 2);
  std::vector<std::unique_ptr<Dripper>> slow;
  for (int i = 0; i < 8; ++i)
    slow.push_back(std::make_unique<Dripper>(server.port(), "GET /health HTTP/1.1\r\nX-Slow: ", 50ms, 200));
  ASSERT_TRUE(eventually([&] { return server.api->counts().open >= 8; }));
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(slots_come_free(server));
    EXPECT_EQ(raw_exchange(server.port(), kHealth).status, 200);
  }
}

TEST(ExtensionServerAbuse, EachRequestHasATotalDeadline) {
  server::ExtensionServerOptions options;
  options.request_timeout = 500ms;
  ApiServer server(server::extension_routes(), options);
  struct Case {
    const char* name;
    std::string opening;
  } cases[] = {
      {"header a byte at a time", "GET /health HTTP/1.1\r\nX-Slow: "},
      {"body a byte at a time", "POST /api/save HTTP/1.1\r\nOrigin: " + kOrigin + "\r\nContent-Length: 100000\r\n\r\n"},
      {"nothing at all", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A byte every 50 ms keeps any per-read idle limit from ever firing; 200 of them take 10 s.
    Dripper drip(server.port(), c.opening, 50ms, 200);
    drip.wait();
    EXPECT_TRUE(drip.closed());
  }
  EXPECT_TRUE(eventually([&] { return server.api->counts().open == 0; }));
}

// A route that holds its request until released, to keep every slot busy.
struct Gate {
  std::latch entered{1};
  std::latch release{1};
};

TEST(ExtensionServerAbuse, BusyAnswerDoesNotWaitForTheClient) {
  auto gate = std::make_shared<Gate>();
  server::RouteTable routes = server::extension_routes();
  routes[{"GET", "/slow"}] = [gate](App&, const server::RouteRequest&) -> Result<nlohmann::json> {
    gate->entered.count_down();
    gate->release.wait();
    return nlohmann::json{{"ok", true}};
  };
  server::ExtensionServerOptions options;
  options.max_connections = 1;
  options.drain_timeout = 30s;  // the refused client is drained for longer than it sends
  ApiServer server(routes, options);
  RawConnection holder(server.port());
  holder.send("GET /slow HTTP/1.1\r\n\r\n");
  gate->entered.wait();

  // Refused, and then it keeps sending for up to 10 s. The same connection goes on sending, so it
  // is known to have been refused before the slot comes free.
  auto refused = std::make_unique<RawConnection>(server.port());
  refused->send("GET /health HTTP/1.1\r\n\r\n");
  RawReply busy = refused->read_reply();
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(busy.body, R"({"error":"busy"})");
  Dripper drip(std::move(refused), "", 50ms, 200);

  EXPECT_EQ(raw_exchange(server.port(), kHealth).status, 503);
  gate->release.count_down();
  EXPECT_EQ(holder.read_reply().status, 200);
  ASSERT_TRUE(slots_come_free(server));
  EXPECT_EQ(raw_exchange(server.port(), kHealth).status, 200);
  // All of that happened while the refused client was still sending.
  EXPECT_TRUE(drip.running());
}

// Slow saves never take the last slots: lookups and the tag list are answered while they hold
// all the others.
TEST(ExtensionServerAbuse, SavesLeaveSlotsToReads) {
  auto gate = std::make_shared<Gate>();
  std::atomic<int> entered{0};
  server::RouteTable routes = server::extension_routes();
  routes[{"POST", "/slow"}] = [gate, &entered](App&, const server::RouteRequest&) -> Result<nlohmann::json> {
    ++entered;
    gate->release.wait();
    return nlohmann::json{{"ok", true}};
  };
  server::ExtensionServerOptions options;
  options.max_connections = 3;
  options.slots_kept_for_reads = 1;
  ApiServer server(routes, options);
  std::vector<std::unique_ptr<RawConnection>> saves;
  for (int i = 0; i < 2; ++i) {
    saves.push_back(std::make_unique<RawConnection>(server.port()));
    saves.back()->send("POST /slow HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
  }
  ASSERT_TRUE(eventually([&] { return entered == 2; }));
  RawConnection third(server.port());
  third.send("POST /slow HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(third.read_reply().status, 503);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(eventually([&] { return server.api->counts().serving == 2; }));  // the last read's slot is back
    EXPECT_EQ(raw_exchange(server.port(), kHealth).status, 200);
  }
  gate->release.count_down();
  for (auto& save : saves) EXPECT_EQ(save->read_reply().status, 200);
}

TEST(ExtensionServerAbuse, BrokenChunkedBodiesAreBadRequests) {
  ApiServer server;
  const std::string head = "POST /api/save HTTP/1.1\r\nOrigin: " + kOrigin + "\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (std::string body :
       {"ffffffffffffffffffff\r\nabc\r\n0\r\n\r\n", "zz\r\nabc\r\n0\r\n\r\n", "3\r\nabcdef\r\n0\r\n\r\n"}) {
    RawReply reply = raw_exchange(server.port(), head + body);
    EXPECT_EQ(reply.status, 400) << body;
    EXPECT_EQ(reply.body, R"({"error":"bad request"})") << body;
  }
  EXPECT_EQ(raw_exchange(server.port(), kHealth).status, 200);
}

TEST(ExtensionServerAbuse, LongestWaitingConnectionMakesRoom) {
  server::ExtensionServerOptions options;
  options.max_open = 4;
  ApiServer server(server::extension_routes(), options);
  std::vector<std::unique_ptr<RawConnection>> silent;
  for (int i = 0; i < 4; ++i) silent.push_back(std::make_unique<RawConnection>(server.port()));
  // Room is made only from connections that have had time to send their request: a second from
  // when the server took them.
  ASSERT_TRUE(eventually([&] { return server.api->counts().open == 4; }));
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(raw_exchange(server.port(), kHealth).status, 200);
  // The first of the silent ones was closed for it.
  EXPECT_EQ(silent.front()->read_reply().status, 0);
  EXPECT_LE(server.api->counts().open, 4u);
}

}  // namespace
}  // namespace pebblenook::testing
