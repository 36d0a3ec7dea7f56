/*
 * Checks how dispatch_call finds a command in a CommandTable, hands it its arguments and delivers
 * its answer through a callback. The decoding tests use handlers that echo what they decoded, so
 * the expected JSON or error text shows the whole path. The rest fix the threading rules: by
 * default a synchronous command runs on the calling thread and is answered before dispatch_call
 * returns, with SyncCommands::in_order it runs on another thread in order of arrival, and
 * asynchronous commands may run side by side. Mutexes, condition variables and promises force the
 * interleavings, often around the App's state lock.
 */
#include "app/commands/dispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "app/commands/command_table.h"
#include "support/fake_clock.h"
#include "support/fake_shell.h"

namespace pebblenook {
namespace {

using json = nlohmann::ordered_json;
using Answer = Result<nlohmann::ordered_json>;

// Order matters: app is built from the members above it, so they must be declared first, and they
// are destroyed after it.
struct Fixture {
  testing::FakeShell shell;
  testing::FakeClock clock;
  Jobs jobs;
  AppState state{Library{}};
  App app{shell, state, clock, jobs, "", ""};
};

// Commands with the argument lists of real ones, answering what they decoded.
CommandTable decoding_table() {
  CommandTable t;
  t.add_sync("get_item", [](App&, const CommandArgs& a) -> Answer {
    auto id = a.text("id");
    if (!id) return Error{id.error()};
    // Parentheses keep the answer a bare string such as "a"; with braces, as in the two-value
    // handlers below, the library builds an array.
    return json(*id);
  });
  t.add_sync("toggle_task", [](App&, const CommandArgs& a) -> Answer {
    auto id = a.text("id");
    if (!id) return Error{id.error()};
    auto index = a.uint64("index");
    if (!index) return Error{index.error()};
    return json{*id, *index};
  });
  t.add_sync("parse_search", [](App&, const CommandArgs& a) -> Answer {
    auto q = a.text("query");
    if (!q) return Error{q.error()};
    auto tz = a.int32("tz");
    if (!tz) return Error{tz.error()};
    return json{*q, *tz};
  });
  // Registering some commands as asynchronous sends the same decoding checks through both routes;
  // call() waits the same way for either.
  t.add_async("list_items", [](App&, const CommandArgs& a) -> Answer {
    auto offset = a.int64("offset");
    if (!offset) return Error{offset.error()};
    auto limit = a.int64("limit");
    if (!limit) return Error{limit.error()};
    return json{*offset, *limit};
  });
  t.add_async("trash_items", [](App&, const CommandArgs& a) -> Answer {
    auto ids = a.texts("ids");
    if (!ids) return Error{ids.error()};
    return json(*ids);
  });
  t.add_sync("set_autostart", [](App&, const CommandArgs& a) -> Answer {
    auto on = a.flag("on");
    if (!on) return Error{on.error()};
    return json(*on);
  });
  t.add_sync("throws", [](App&, const CommandArgs&) -> Answer { throw std::runtime_error("boom"); });
  return t;
}

// Dispatches and waits for the answer: the JSON text of the value, or "error: " and the text.
std::string call(const CommandTable& table, App& app, const std::string& name, CommandArgs args) {
  std::promise<std::string> answer;
  auto future = answer.get_future();
  dispatch_call(table, app, name, std::move(args),
                [&answer](Answer r) { answer.set_value(r ? r->dump() : "error: " + r.error()); });
  // A synchronous answer is already here and an asynchronous one arrives from another thread. The
  // limit turns an answer that never comes into a failed comparison instead of a test that hangs.
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return "no answer";
  return future.get();
}

// The payload is JSON text so that the parser settles each number's kind: 1e2 and 1.0 become
// floating point and are refused as u64, although their values are whole.
struct DecodeCase {
  const char* name;
  const char* payload;
  const char* expected;
};

TEST(Dispatcher, DecodesArgumentsStrictlyWithTheCommandLayerTexts) {
  // Two wordings are kept apart: "invalid type" for a JSON value of the wrong kind, "invalid
  // value" for an integer outside the range. The range cases sit on the edge: 2147483647 passes as
  // i32 and 2147483648 does not, and 18446744073709551615 is the largest u64.
  const DecodeCase cases[] = {
      // names match exactly
      {"Get_item", R"({"id":"a"})", "error: Command Get_item not found"},
      {"get_item ", R"({"id":"a"})", "error: Command get_item  not found"},
      {"get_item", R"({"id":"a"})", R"("a")"},
      // keys match exactly; values must already have the type
      {"get_item", R"({"ID":"a"})",
       "error: invalid args `id` for command `get_item`: command get_item missing required key id"},
      {"get_item", R"({})",
       "error: invalid args `id` for command `get_item`: command get_item missing required key id"},
      {"get_item", R"(null)",
       "error: invalid args `id` for command `get_item`: command get_item missing required key id"},
      {"get_item", R"({"id":5})",
       "error: invalid args `id` for command `get_item`: invalid type: integer `5`, expected a string"},
      {"get_item", R"({"id":null})",
       "error: invalid args `id` for command `get_item`: invalid type: null, expected a string"},
      {"get_item", R"({"id":["a"]})",
       "error: invalid args `id` for command `get_item`: invalid type: sequence, expected a string"},
      // unsigned 64-bit
      {"toggle_task", R"({"id":"a","index":0})", R"(["a",0])"},
      {"toggle_task", R"({"id":"a","index":18446744073709551615})", R"(["a",18446744073709551615])"},
      {"toggle_task", R"({"id":"a","index":-1})",
       "error: invalid args `index` for command `toggle_task`: invalid value: integer `-1`, expected u64"},
      {"toggle_task", R"({"id":"a","index":1.5})",
       "error: invalid args `index` for command `toggle_task`: invalid type: floating point `1.5`, expected u64"},
      {"toggle_task", R"({"id":"a","index":1.0})",
       "error: invalid args `index` for command `toggle_task`: invalid type: floating point `1`, expected u64"},
      {"toggle_task", R"({"id":"a","index":1e2})",
       "error: invalid args `index` for command `toggle_task`: invalid type: floating point `100`, expected u64"},
      {"toggle_task", R"({"id":"a","index":"1"})",
       "error: invalid args `index` for command `toggle_task`: invalid type: string \"1\", expected u64"},
      // arguments are decoded in order: the first failure answers
      {"toggle_task", R"({"index":-1})",
       "error: invalid args `id` for command `toggle_task`: command toggle_task missing required key id"},
      // signed 32-bit
      {"parse_search", R"({"query":"x","tz":-330})", R"(["x",-330])"},
      {"parse_search", R"({"query":"x","tz":2147483647})", R"(["x",2147483647])"},
      {"parse_search", R"({"query":"x","tz":2147483648})",
       "error: invalid args `tz` for command `parse_search`: invalid value: integer `2147483648`, expected i32"},
      {"parse_search", R"({"query":"x","tz":-2147483649})",
       "error: invalid args `tz` for command `parse_search`: invalid value: integer `-2147483649`, expected i32"},
      {"parse_search", R"({"query":"x","tz":null})",
       "error: invalid args `tz` for command `parse_search`: invalid type: null, expected i32"},
      // signed 64-bit, extra members ignored
      {"list_items", R"({"filter":{},"offset":0,"limit":50,"extra":true})", "[0,50]"},
      {"list_items", R"({"offset":-9223372036854775808,"limit":9223372036854775807})",
       "[-9223372036854775808,9223372036854775807]"},
      {"list_items", R"({"offset":9223372036854775808,"limit":1})",
       "error: invalid args `offset` for command `list_items`: invalid value: integer `9223372036854775808`, "
       "expected i64"},
      // lists of texts
      {"trash_items", R"({"ids":[]})", "[]"},
      {"trash_items", R"({"ids":["a","b"]})", R"(["a","b"])"},
      {"trash_items", R"({"ids":["a",1]})",
       "error: invalid args `ids` for command `trash_items`: invalid type: integer `1`, expected a string"},
      {"trash_items", R"({"ids":"a"})",
       "error: invalid args `ids` for command `trash_items`: invalid type: string \"a\", expected a sequence"},
      {"trash_items", R"({"ids":{}})",
       "error: invalid args `ids` for command `trash_items`: invalid type: map, expected a sequence"},
      // flags
      {"set_autostart", R"({"on":false})", "false"},
      {"set_autostart", R"({"on":1})",
       "error: invalid args `on` for command `set_autostart`: invalid type: integer `1`, expected a boolean"},
      {"set_autostart", R"({"on":"true"})",
       "error: invalid args `on` for command `set_autostart`: invalid type: string \"true\", expected a boolean"},
      // a handler's exception is answered as its text
      {"throws", R"({})", "error: boom"},
  };
  Fixture f;
  const CommandTable table = decoding_table();
  for (const auto& c : cases) {
    // The name goes in twice: once to look the command up and once into the arguments, which need
    // it for their error texts.
    EXPECT_EQ(call(table, f.app, c.name, CommandArgs(c.name, nlohmann::json::parse(c.payload))), c.expected)
        << c.name << " " << c.payload;
  }
}

TEST(Dispatcher, RefusesKeyedArgumentsOfABytesPayload) {
  Fixture f;
  const CommandTable table = decoding_table();
  // These arguments hold a name and value pair and raw bytes instead of a JSON object. A keyed
  // read can't be met from either, and the error says so rather than reporting a missing key.
  EXPECT_EQ(call(table, f.app, "get_item", CommandArgs("get_item", {{"x-name", "a.png"}}, "bytes")),
            "error: invalid args `id` for command `get_item`: command get_item expected a value for key id but "
            "the IPC call used a bytes payload");
}

TEST(Dispatcher, AnswersSynchronousCommandsBeforeReturning) {
  Fixture f;
  const CommandTable table = decoding_table();
  std::thread::id answered_on;
  bool answered = false;
  // The callback writes plain locals with no lock or wait. That holds only because it runs on this
  // thread before dispatch_call returns.
  dispatch_call(table, f.app, "get_item", CommandArgs("get_item", nlohmann::json{{"id", "a"}}), [&](Answer r) {
    answered = r.ok();
    answered_on = std::this_thread::get_id();
  });
  EXPECT_TRUE(answered);
  EXPECT_EQ(answered_on, std::this_thread::get_id());
}

TEST(Dispatcher, RunsTwoAsynchronousCallsAtOnce) {
  // Each call waits until both are running; on a pool that ran them one after the other, neither
  // would see the other and both would answer false.
  std::mutex mu;
  std::condition_variable cv;
  int running = 0;
  CommandTable table;
  table.add_async("meet", [&](App&, const CommandArgs&) -> Answer {
    std::unique_lock lock(mu);
    ++running;
    cv.notify_all();
    // Waiting releases mu, which lets the second call in to raise running to 2 and wake the first.
    // running is never lowered, so both see 2; after 20 seconds alone the predicate is still false
    // and so is the answer.
    return json(cv.wait_for(lock, std::chrono::seconds(20), [&] { return running >= 2; }));
  });
  Fixture f;
  std::promise<std::string> a, b;
  dispatch_call(table, f.app, "meet", CommandArgs("meet", nlohmann::json::object()),
                [&](Answer r) { a.set_value(r ? r->dump() : r.error()); });
  dispatch_call(table, f.app, "meet", CommandArgs("meet", nlohmann::json::object()),
                [&](Answer r) { b.set_value(r ? r->dump() : r.error()); });
  EXPECT_EQ(a.get_future().get(), "true");
  EXPECT_EQ(b.get_future().get(), "true");
}

TEST(Dispatcher, SynchronousCommandWaitsForTheLockAnAsynchronousOneHolds) {
  std::mutex mu;
  std::condition_variable cv;
  bool holding = false, release = false;
  std::vector<std::string> order;
  CommandTable table;
  table.add_async("hold", [&](App& app, const CommandArgs&) -> Answer {
    // Both handlers take the library first and mu second. The reverse order in one of them could
    // leave each waiting for the other.
    auto library = app.state.lock();
    std::unique_lock lock(mu);
    holding = true;
    cv.notify_all();
    // The wait gives up mu but keeps the library, which is what touch has to wait for.
    cv.wait(lock, [&] { return release; });
    // Recorded while the library is still held, so touch can't get its entry in first.
    order.push_back("hold released");
    return json(nullptr);
  });
  table.add_sync("touch", [&](App& app, const CommandArgs&) -> Answer {
    auto library = app.state.lock();
    std::lock_guard lock(mu);
    order.push_back("touch locked");
    return json(nullptr);
  });
  Fixture f;
  std::promise<void> held_answered;
  dispatch_call(table, f.app, "hold", CommandArgs("hold", nlohmann::json::object()),
                [&](Answer) { held_answered.set_value(); });
  {
    // Without this wait touch could reach the library before hold does, and nothing would block.
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return holding; });
  }
  // The main thread of the program, calling a synchronous command.
  std::promise<void> touched;
  // The call blocks its caller, so it needs a thread of its own; the test thread must stay free to
  // set release.
  std::thread main_thread([&] {
    dispatch_call(table, f.app, "touch", CommandArgs("touch", nlohmann::json::object()), [&](Answer) {});
    touched.set_value();
  });
  auto touched_future = touched.get_future();
  EXPECT_EQ(touched_future.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  {
    // Set under mu, so the change can't slip in between hold's check of release and its going to
    // sleep.
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  touched_future.wait();
  main_thread.join();
  held_answered.get_future().wait();
  // Both handlers have finished by now, so order is read without mu.
  EXPECT_EQ(order, (std::vector<std::string>{"hold released", "touch locked"}));
}

TEST(Dispatcher, InOrderSynchronousCommandsLeaveTheCallerFreeWhileTheLockIsHeld) {
  // A background holder has the library; the window's thread dispatches a command that needs it.
  CommandTable table;
  table.add_sync("touch", [](App& app, const CommandArgs&) -> Answer {
    auto library = app.state.lock();
    return json("touched");
  });
  Fixture f;
  // Carries the answering thread's id with the text, to show that the command did not run on the
  // caller.
  std::promise<std::pair<std::string, std::thread::id>> answer;
  auto answered = answer.get_future();
  {
    // The test thread itself holds the library until this block ends. touch can therefore finish
    // only after that, and only if it waits on some other thread.
    auto held = f.state.lock();
    dispatch_call(
        table, f.app, "touch", CommandArgs("touch", nlohmann::json::object()),
        [&](Answer r) {
          answer.set_value({r ? r->dump() : r.error(), std::this_thread::get_id()});
        },
        SyncCommands::in_order);
    // dispatch returned although the lock is taken; nothing can have been answered yet.
    EXPECT_EQ(answered.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  }
  ASSERT_EQ(answered.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  auto [text, thread] = answered.get();
  EXPECT_EQ(text, R"("touched")");
  EXPECT_NE(thread, std::this_thread::get_id());
}

TEST(Dispatcher, InOrderSynchronousCommandsAnswerInTheOrderTheyCame) {
  // The first waits until told to go; on a pool the later ones would overtake it.
  std::mutex mu;
  std::condition_variable cv;
  bool go = false;
  std::vector<std::string> ran;
  CommandTable table;
  table.add_sync("slow", [&](App&, const CommandArgs&) -> Answer {
    std::unique_lock lock(mu);
    // mu is free during this wait, so a quick command that ran in parallel could append its number
    // first and show up ahead of slow. The 20-second cap lets the test fail rather than hang.
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return go; });
    ran.push_back("slow");
    return json(nullptr);
  });
  table.add_sync("quick", [&](App&, const CommandArgs& a) -> Answer {
    std::lock_guard lock(mu);
    ran.push_back(a.text("n").value());
    return json(nullptr);
  });
  Fixture f;
  // Only the last call signals: with answers in order, its answer means the three before it have
  // run.
  std::promise<void> last;
  dispatch_call(
      table, f.app, "slow", CommandArgs("slow", nlohmann::json::object()), [](Answer) {}, SyncCommands::in_order);
  for (const char* n : {"1", "2"})
    dispatch_call(
        table, f.app, "quick", CommandArgs("quick", nlohmann::json{{"n", n}}), [](Answer) {}, SyncCommands::in_order);
  dispatch_call(
      table, f.app, "quick", CommandArgs("quick", nlohmann::json{{"n", "3"}}), [&](Answer) { last.set_value(); },
      SyncCommands::in_order);
  {
    // Set after all four calls are dispatched, so slow is still waiting when the others arrive.
    std::lock_guard lock(mu);
    go = true;
  }
  cv.notify_all();
  ASSERT_EQ(last.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  std::lock_guard lock(mu);
  EXPECT_EQ(ran, (std::vector<std::string>{"slow", "1", "2", "3"}));
}

}  // namespace
}  // namespace pebblenook
