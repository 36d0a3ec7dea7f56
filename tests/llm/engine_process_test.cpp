// The engine's life: waiting for it to answer, a start that fails or takes too long, an engine
// that dies and is replaced, the idle stop, a stop during a start, and no engine outliving the
// program.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "llm/engine_fixture.h"
#include "llm/engine_leftovers.h"
#include "llm/engine_request.h"
#include "support/hang_guard.h"

extern char** environ;

namespace pebblenook::llm::testing {
namespace {

TEST(EngineProcess, TheStartWaitsUntilHealthAnswers) {
  EngineFixture f;
  f.control({{"healthy_after", 4}});
  auto& engine = f.make();
  auto address = engine.ensure_engine();
  ASSERT_TRUE(address) << address.error();
  EXPECT_TRUE(engine.awake());
  // The second call finds it running.
  auto again = engine.ensure_engine();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->port, address->port);
  EXPECT_EQ(again->key, address->key);
  EXPECT_EQ(f.starts().size(), 1u);
}

TEST(EngineProcess, AStartThatFailsLeavesNoEngine) {
  {
    EngineFixture f;
    f.control({{"never_healthy", true}});
    f.settings.start_deadline = 2s;
    auto& engine = f.make();
    auto address = engine.ensure_engine();
    ASSERT_FALSE(address);
    EXPECT_EQ(address.error(), "The engine took too long to start.");
    for (const auto& start : f.starts()) EXPECT_TRUE(process_gone(start["pid"]));
    EXPECT_FALSE(engine.awake());
  }
  {
    EngineFixture f;
    f.control({{"exit_code", 3}});
    auto& engine = f.make();
    auto address = engine.ensure_engine();
    ASSERT_FALSE(address);
    fs::path log = f.model_dir / "engine.log";
    EXPECT_EQ(address.error(),
              "The engine stopped while starting (exit code: 3). Details are in " + log.string() + ".");
    EXPECT_NE(pebblenook::testing::read_file(log).find("fake engine starting"), std::string::npos);
  }
}

TEST(EngineProcess, AnEngineKilledFromOutsideIsReplacedWithANewPortAndKey) {
  EngineFixture f;
  auto& engine = f.make();
  auto first = engine.ensure_engine();
  ASSERT_TRUE(first);
  pid_t pid = f.starts().at(0)["pid"];
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  Result<EngineAddress> second = make_error("not yet");
  ASSERT_TRUE(eventually([&] {
    second = engine.ensure_engine();
    return second && second->port != first->port;
  }));
  EXPECT_NE(second->key, first->key);
  EXPECT_EQ(f.starts().size(), 2u);
  EXPECT_TRUE(engine_request(engine, text_content("x"), 10).ok());
}

// Between requests: the status says the engine sleeps as soon as it has died, and the card is told.
TEST(EngineProcess, AnEngineThatDiesBetweenRequestsIsNotAwake) {
  EngineFixture f;
  f.settings.idle_check = 10min;  // the watcher does not look by itself before the end
  auto& engine = f.make();
  ASSERT_TRUE(engine_request(engine, text_content("x"), 10).ok());
  engine.status.emit(f.shell, engine.status_of("error", 0, 0, "The model didn't answer: HTTP status 500"));
  ASSERT_TRUE(engine.current_status().awake);
  pid_t pid = f.starts().at(0)["pid"];
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  EXPECT_TRUE(eventually([&] { return !engine.current_status().awake; }));
  EXPECT_EQ(engine.current_status().state, "error");
}

TEST(EngineProcess, TheWatcherLetsADeadEngineGoAndTellsTheCard) {
  EngineFixture f;
  auto& engine = f.make();
  ASSERT_TRUE(engine_request(engine, text_content("x"), 10).ok());
  engine.status.emit(f.shell, engine.status_of("working", 1, 3));
  ASSERT_EQ(f.statuses().back()["awake"], true);
  ASSERT_EQ(::kill(f.starts().at(0)["pid"].get<pid_t>(), SIGKILL), 0);
  ASSERT_TRUE(eventually([&] { return f.statuses().back()["awake"] == false; }));
  // A run may still be going: it reports its own end.
  EXPECT_EQ(f.statuses().back()["state"], "working");
}

// Gone, or ended and waiting for a parent that is not this program to reap it.
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TEST(EngineProcess, AStopEndsWhatTheEngineStarted) {
  EngineFixture f;
  f.control({{"grandchild", true}});
  auto& engine = f.make();
  ASSERT_TRUE(engine.ensure_engine());
  pid_t pid = f.starts().at(0)["pid"];
  fs::path record = f.engine_dir / ("grandchild-" + std::to_string(pid) + ".txt");
  ASSERT_TRUE(eventually([&] { return fs::exists(record) && fs::file_size(record) > 0; }));
  pid_t grandchild = std::stoi(pebblenook::testing::read_file(record));
  ASSERT_FALSE(ended(grandchild));
  engine.stop_engine();
  EXPECT_TRUE(process_gone(pid));
  EXPECT_TRUE(eventually([&] { return ended(grandchild); }));
  if (!ended(grandchild)) ::kill(grandchild, SIGKILL);
}

struct IdleFixture : EngineFixture {
  std::atomic<int64_t> now{1'000'000};
  IdleFixture() {
    settings.monotonic_ms = [this] { return now.load(); };
  }
  // Long enough for the watcher, which looks every 5 ms, to have looked many times.
  static void let_watcher_look() { std::this_thread::sleep_for(100ms); }
};

TEST(EngineProcess, TheEngineStopsAfterTwoIdleMinutesAndReportsReady) {
  IdleFixture f;
  auto& engine = f.make();
  ASSERT_TRUE(engine_request(engine, text_content("x"), 10).ok());
  pid_t pid = f.starts().at(0)["pid"];
  // A picture run that described nothing left "working" behind.
  engine.status.emit(f.shell, engine.status_of("working", 1, 3));

  f.now += 119'999;
  f.let_watcher_look();
  EXPECT_TRUE(engine.awake());
  f.now += 1;
  ASSERT_TRUE(eventually([&] { return !engine.awake(); }));
  EXPECT_TRUE(process_gone(pid));
  ASSERT_TRUE(eventually([&] { return f.statuses().back()["awake"] == false; }));
  auto last = f.statuses().back();
  EXPECT_EQ(last["state"], "ready");
  EXPECT_EQ(last["done"], 0);
  EXPECT_EQ(last["total"], 0);
}

TEST(EngineProcess, AnEngineServingARequestIsNotStoppedAndItsEndCountsAsUse) {
  IdleFixture f;
  fs::path release = f.data.path() / "release";
  f.control({{"hold", release.string()}});
  auto& engine = f.make();
  EngineAnswer answer;
  std::thread request([&] { answer = engine_request(engine, text_content("x"), 10); });
  ASSERT_TRUE(eventually([&] { return f.requests().size() == 1; }));
  f.now += 600'000;
  f.let_watcher_look();
  EXPECT_TRUE(engine.awake());
  pebblenook::testing::write_file(release, "");
  request.join();
  EXPECT_TRUE(answer.ok()) << answer.text;

  f.now += 119'000;
  f.let_watcher_look();
  EXPECT_TRUE(engine.awake());
  f.now += 1'000;
  EXPECT_TRUE(eventually([&] { return !engine.awake(); }));
}

TEST(EngineProcess, FailedRequestsDoNotKeepTheEngineAwake) {
  IdleFixture f;
  f.control({{"exit_code", 4}});
  auto& engine = f.make();
  EXPECT_EQ(engine_request(engine, text_content("x"), 10).kind, EngineAnswer::engine_failed);
  f.control({{"status", 500}});
  EXPECT_EQ(engine_request(engine, text_content("x"), 10).kind, EngineAnswer::request_failed);
  ASSERT_TRUE(engine.awake());
  // Neither request is counted as under way any more.
  f.now += 120'000;
  EXPECT_TRUE(eventually([&] { return !engine.awake(); }));
}

TEST(EngineProcess, AStopEndsAStartUnderWayWithoutWaitingForIt) {
  EngineFixture f;
  f.control({{"never_healthy", true}});
  f.settings.start_deadline = 600s;
  auto& engine = f.make();
  std::optional<Result<EngineAddress>> started;
  std::thread start([&] { started = engine.ensure_engine(); });
  ASSERT_TRUE(eventually([&] { return f.starts().size() == 1; }));
  // Status reads do not wait for the start either.
  EXPECT_FALSE(engine.awake());
  EXPECT_TRUE(pebblenook::testing::finishes_within(60s, [&engine] { engine.stop_engine(); }));
  start.join();
  ASSERT_TRUE(started.has_value());
  ASSERT_FALSE(*started);
  EXPECT_EQ(started->error(), "The engine was stopped.");
  EXPECT_TRUE(process_gone(f.starts()[0]["pid"]));
  EXPECT_FALSE(engine.awake());
}

TEST(EngineProcess, NoEngineOutlivesTheProgramThatStartedIt) {
  EngineFixture f;
  // Orphans come to this process, so the engine can be awaited here once its program is gone.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string holder = PEBBLENOOK_ENGINE_HOLDER;
  std::string data = f.data.str();
  char* argv[] = {holder.data(), data.data(), nullptr};
  pid_t program = -1;
  ASSERT_EQ(::posix_spawn(&program, holder.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string said;
  char buf[256];
  for (ssize_t n; said.find('\n') == std::string::npos && (n = ::read(out[0], buf, sizeof buf)) > 0;)
    said.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  ASSERT_EQ(said, "started\n");
  ASSERT_EQ(f.starts().size(), 1u);
  pid_t engine = f.starts()[0]["pid"];
  EXPECT_EQ(f.starts()[0]["ppid"], program);

  ASSERT_EQ(::kill(program, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(program, &status, 0), program);
  int engine_status = 0;
  EXPECT_TRUE(eventually([&] { return ::waitpid(engine, &engine_status, WNOHANG) == engine; }));
  EXPECT_TRUE(WIFSIGNALED(engine_status) && WTERMSIG(engine_status) == SIGKILL);
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// A program killed with -9 takes its engine along, but not what the engine started: the next start
// ends that, and nothing that is not the engine's.
TEST(EngineProcess, TheNextStartEndsWhatAKilledProgramsEngineLeft) {
  EngineFixture f;
  f.control({{"grandchild", true}});
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  struct Unreap {
    ~Unreap() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
  } unreap;
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string holder = PEBBLENOOK_ENGINE_HOLDER;
  std::string data = f.data.str();
  char* argv[] = {holder.data(), data.data(), nullptr};
  pid_t program = -1;
  ASSERT_EQ(::posix_spawn(&program, holder.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string said;
  char buf[256];
  for (ssize_t n; said.find('\n') == std::string::npos && (n = ::read(out[0], buf, sizeof buf)) > 0;)
    said.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  ASSERT_EQ(said, "started\n");
  pid_t engine = f.starts().at(0)["pid"];
  fs::path record = f.engine_dir / ("grandchild-" + std::to_string(engine) + ".txt");
  ASSERT_TRUE(eventually([&] { return fs::exists(record) && fs::file_size(record) > 0; }));
  pid_t grandchild = std::stoi(pebblenook::testing::read_file(record));

  // While the program runs, its engine is its own.
  EXPECT_EQ(f.make().end_leftover_engine(), 0);
  EXPECT_FALSE(ended(grandchild));

  ASSERT_EQ(::kill(program, SIGKILL), 0);
  ASSERT_EQ(::waitpid(program, nullptr, 0), program);
  ASSERT_TRUE(eventually([&] { return ::waitpid(engine, nullptr, WNOHANG) == engine; }));
  EXPECT_FALSE(ended(grandchild));

  EXPECT_EQ(f.make().end_leftover_engine(), 1);
  EXPECT_TRUE(eventually([&] { return ::waitpid(grandchild, nullptr, WNOHANG) == grandchild; }));
  EXPECT_FALSE(fs::exists(f.model_dir / kEngineGroupRecordName));
}

// A record whose group now holds a stranger (the number handed on, without the engine's token in its
// environment) ends nothing.
TEST(EngineProcess, ALeftoverGroupWithAStrangerInItIsLeftAlone) {
  EngineFixture f;
  pid_t stranger = ::fork();
  ASSERT_GE(stranger, 0);
  if (stranger == 0) {
    ::setpgid(0, 0);
    ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::setpgid(stranger, stranger);
  pid_t member = ::fork();
  ASSERT_GE(member, 0);
  if (member == 0) {
    ::setpgid(0, stranger);
    ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::setpgid(member, stranger);
  ASSERT_TRUE(
      eventually([&] { return fs::read_symlink("/proc/" + std::to_string(member) + "/exe").filename() == "sleep"; }));
  // The leader gone, as a killed engine would be; its group lives on in the member.
  ::kill(stranger, SIGKILL);
  ::waitpid(stranger, nullptr, 0);
  const std::string boot = pebblenook::testing::read_file("/proc/sys/kernel/random/boot_id");
  pebblenook::testing::write_file(f.model_dir / kEngineGroupRecordName,
                                  boot + std::to_string(stranger) + "\n" + new_engine_token() + "\n");
  EXPECT_EQ(f.make().end_leftover_engine(), 0);
  EXPECT_FALSE(ended(member));
  ::kill(member, SIGKILL);
  ::waitpid(member, nullptr, 0);
}

}  // namespace
}  // namespace pebblenook::llm::testing
