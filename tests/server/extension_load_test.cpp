// The extension API under attack from local processes, in a network namespace of its own: a
// well-behaved client keeps asking /health while trickling connections, a client that keeps
// sending after its answer, and 500 clients at once come at the server. Each phase lasts until the
// client has had PEBBLENOOK_LOAD_ANSWERS answers of 200 (20 by default), however slow the machine;
// the answers per second and the worst wait per phase are printed as one JSON line (figures, not
// checks). Checks that every request gets an answer, that the client is served in every phase and
// that nothing stays open once the attackers are gone.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "server/extension_api_support.h"
#include "support/net_namespace.h"

namespace pebblenook::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kHealth = "GET /health HTTP/1.1\r\nConnection: close\r\n\r\n";

// Connections that each send `opening` and then one more byte every 100 ms, opening again when
// the server closes them (as slowloris does).
class Tricklers {
 public:
  Tricklers(uint16_t port, int count, std::string opening) : port_(port), opening_(std::move(opening)) {
    for (int i = 0; i < count; ++i) open(i);
    thread_ = std::thread([this] {
      while (!stop_) {
        std::this_thread::sleep_for(100ms);
        for (size_t i = 0; i < connections_.size(); ++i)
          if (!connections_[i]->send("x")) open(i);
      }
    });
  }
  ~Tricklers() {
    stop_ = true;
    thread_.join();
  }

 private:
  void open(size_t i) {
    auto c = std::make_unique<RawConnection>(port_);
    c->send(opening_);
    if (i < connections_.size())
      connections_[i] = std::move(c);
    else
      connections_.push_back(std::move(c));
  }
  uint16_t port_;
  std::string opening_;
  std::vector<std::unique_ptr<RawConnection>> connections_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Figures {
  int ok = 0, busy = 0, unanswered = 0;
  double seconds = 0, worst_ms = 0;
  std::string json() const {
    return fmt::format(R"({{"per_s":{:.0f},"worst_ms":{:.1f},"ok":{},"busy":{},"unanswered":{}}})", ok / seconds,
                       worst_ms, ok, busy, unanswered);
  }
};

// Far longer than any phase takes on a loaded machine: only a server that stopped serving the
// client reaches it.
constexpr auto kGiveUpAfter = 120s;

// The well-behaved client: one request after another, each on a new connection, until `wanted`
// of them were served.
Figures ask_health_until(uint16_t port, int wanted) {
  Figures f;
  auto start = Clock::now();
  while (f.ok < wanted && Clock::now() - start < kGiveUpAfter) {
    auto t = Clock::now();
    int status = raw_exchange(port, kHealth).status;
    f.worst_ms = std::max(f.worst_ms, std::chrono::duration<double, std::milli>(Clock::now() - t).count());
    (status == 200 ? f.ok : status == 503 ? f.busy : f.unanswered)++;
  }
  f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return f;
}

TEST(ExtensionServerLoad, WellBehavedClientIsServedUnderAttack) {
  ASSERT_TRUE(enter_own_network_namespace());
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 8192));
  setrlimit(RLIMIT_NOFILE, &files);
  const char* env = std::getenv("PEBBLENOOK_LOAD_ANSWERS");
  const int wanted = env ? std::max(1, std::atoi(env)) : 20;

  ApiServer server;
  const uint16_t port = server.port();
  std::vector<std::pair<std::string, Figures>> phases;
  // The attackers' connections are held by the server before the client starts asking.
  auto held = [&](size_t count) {
    auto until = Clock::now() + kGiveUpAfter;
    while (server.api->counts().open < count && Clock::now() < until) std::this_thread::sleep_for(5ms);
    EXPECT_GE(server.api->counts().open, count);
  };
  phases.emplace_back("idle", ask_health_until(port, wanted));
  for (int count : {16, 64}) {
    Tricklers slow(port, count, "GET /health HTTP/1.1\r\nX-Slow: ");
    held(static_cast<size_t>(count));
    phases.emplace_back(fmt::format("slowloris{}", count), ask_health_until(port, wanted));
  }
  {
    // Every slot the old server had taken, then a client that keeps sending after its answer.
    Tricklers slow(port, 16, "GET /health HTTP/1.1\r\nX-Slow: ");
    Tricklers dripping(port, 1, "GET /health HTTP/1.1\r\n\r\n");
    held(17);
    phases.emplace_back("dripping", ask_health_until(port, wanted));
  }
  std::atomic<int> answered{0};
  {
    std::vector<std::thread> crowd;
    std::atomic<bool> go{false};
    for (int i = 0; i < 500; ++i)
      crowd.emplace_back([&] {
        while (!go) std::this_thread::yield();
        if (raw_exchange(port, kHealth).status != 0) ++answered;
      });
    go = true;
    phases.emplace_back("parallel500", ask_health_until(port, wanted));
    for (auto& t : crowd) t.join();
  }

  // Once the attackers are gone, so are their connections.
  auto until = Clock::now() + kGiveUpAfter;
  while (server.api->counts().open > 0 && Clock::now() < until) std::this_thread::sleep_for(20ms);
  const auto left = server.api->counts();

  std::string json = "{";
  for (const auto& [name, f] : phases) json += fmt::format(R"("{}":{},)", name, f.json());
  json += fmt::format(R"("parallel500_answered":{},"left_open":{}}})", answered.load(), left.open);
  std::printf("%s\n", json.c_str());

  for (const auto& [name, f] : phases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(f.ok, wanted);
    EXPECT_EQ(f.unanswered, 0);
  }
  EXPECT_EQ(answered.load(), 500);
  EXPECT_EQ(left.open, 0u);
  EXPECT_EQ(left.serving, 0u);
}

}  // namespace
}  // namespace pebblenook::testing
