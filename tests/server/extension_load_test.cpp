// The extension API under attack from local processes, in a network namespace of its own: a
// well-behaved client keeps asking /health while trickling connections, a client that keeps
// sending after its answer, and 500 clients at once come at the server. Prints the client's
// answers per second and worst wait per phase as one JSON line (figures, not checks: phases last
// PEBBLENOOK_LOAD_PHASE_MS, 1000 by default); checks that every request gets an answer, that the
// client is served in every phase and that nothing stays open once the attackers are gone.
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

// The well-behaved client: one request after another, each on a new connection.
Figures ask_health_for(uint16_t port, std::chrono::milliseconds length) {
  Figures f;
  auto start = Clock::now();
  while (Clock::now() - start < length) {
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
  const char* env = std::getenv("PEBBLENOOK_LOAD_PHASE_MS");
  const auto phase = std::chrono::milliseconds(env ? std::atoi(env) : 1000);

  ApiServer server;
  const uint16_t port = server.port();
  std::vector<std::pair<std::string, Figures>> phases;
  phases.emplace_back("idle", ask_health_for(port, phase));
  for (int count : {16, 64}) {
    Tricklers slow(port, count, "GET /health HTTP/1.1\r\nX-Slow: ");
    std::this_thread::sleep_for(100ms);
    phases.emplace_back(fmt::format("slowloris{}", count), ask_health_for(port, phase));
  }
  {
    // Every slot the old server had taken, then a client that keeps sending after its answer.
    Tricklers slow(port, 16, "GET /health HTTP/1.1\r\nX-Slow: ");
    std::this_thread::sleep_for(100ms);
    Tricklers dripping(port, 1, "GET /health HTTP/1.1\r\n\r\n");
    std::this_thread::sleep_for(100ms);
    phases.emplace_back("dripping", ask_health_for(port, phase));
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
    phases.emplace_back("parallel500", ask_health_for(port, phase));
    for (auto& t : crowd) t.join();
  }

  // Once the attackers are gone, so are their connections.
  auto until = Clock::now() + 5s;
  while (server.api->counts().open > 0 && Clock::now() < until) std::this_thread::sleep_for(20ms);
  const auto left = server.api->counts();

  std::string json = "{";
  for (const auto& [name, f] : phases) json += fmt::format(R"("{}":{},)", name, f.json());
  json += fmt::format(R"("parallel500_answered":{},"left_open":{}}})", answered.load(), left.open);
  std::printf("%s\n", json.c_str());

  for (const auto& [name, f] : phases) {
    SCOPED_TRACE(name);
    EXPECT_GT(f.ok, 0);
    EXPECT_EQ(f.unanswered, 0);
  }
  EXPECT_EQ(answered.load(), 500);
  EXPECT_EQ(left.open, 0u);
  EXPECT_EQ(left.serving, 0u);
}

}  // namespace
}  // namespace pebblenook::testing
