/*
 * Runs the search and spaces commands through dispatch_command with an app built by hand around an
 * empty folder, a fake shell and a fake clock. Fixing the clock makes words such as "today" give
 * exact times, and answers are compared as text to fix the order of their keys too.
 */
#include <gtest/gtest.h>

#include "app/app.h"
#include "program/command_list.h"
#include "support/fake_clock.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"

namespace pebblenook {
namespace {

using json = nlohmann::ordered_json;

// The app is built from the shell, state, clock and jobs, so they are declared before it.
struct CommandFixture {
  testing::TempDir dir;
  testing::FakeShell shell;
  testing::FakeClock clock{1'710'504'000'000};  // 2024-03-15 12:00 UTC
  Jobs jobs;
  AppState state{Library{dir.str(), Db{}}};
  App app{shell, state, clock, jobs, "", ""};

  Result<json> call(const std::string& name, const nlohmann::json& args) {
    // Starts as an error, so a command that never answers fails the test. The callback writes to
    // this local variable, so the answer has to come before dispatch_command returns.
    Result<json> answer = make_error("no answer");
    dispatch_command(app, name, args, [&](Result<json> r) { answer = std::move(r); });
    return answer;
  }
};

TEST(SearchCommands, ParseSearchReadsTheClock) {
  CommandFixture f;
  auto a = f.call("parse_search", {{"query", "today #tea"}, {"tz", 0}});
  ASSERT_TRUE(a) << a.error();
  // The clock stands at noon, 1710504000000; twelve hours back is midnight, 1710460800000, and
  // until is 86400000 ms later, the start of the next day.
  EXPECT_EQ(a->dump(), R"({"words":"","kind":"","tag":"tea","site":"","when":"Today","since":1710460800000,)"
                       R"("until":1710547200000,"favorite":false,"unread":false})");
  f.clock.set(-5);  // before 1970 reads as 0
  auto early = f.call("parse_search", {{"query", "today"}, {"tz", 0}});
  ASSERT_TRUE(early);
  EXPECT_EQ((*early)["since"], 0);
  // 2147483648 is 2^31, one more than a signed 32-bit integer can hold, so it is refused and not
  // wrapped round.
  auto bad = f.call("parse_search", {{"query", "x"}, {"tz", 2147483648LL}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(),
            "invalid args `tz` for command `parse_search`: invalid value: integer `2147483648`, expected i32");
}

TEST(SearchCommands, SpacesRoundTrip) {
  CommandFixture f;
  auto empty = f.call("get_spaces", nlohmann::json::object());
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->dump(), "[]");
  auto set = f.call("set_spaces", {{"spaces", nlohmann::json::parse(R"([{"id":"a","name":"A","filter":{"tz":5}}])")}});
  ASSERT_TRUE(set) << set.error();
  EXPECT_TRUE(set->is_null());
  auto got = f.call("get_spaces", nlohmann::json::object());
  ASSERT_TRUE(got);
  // A filter that came with just tz is filled up to ten fields, and tz itself is dropped.
  EXPECT_EQ((*got)[0]["filter"].size(), 10u);
  EXPECT_FALSE((*got)[0]["filter"].contains("tz"));
  auto refused = f.call("set_spaces", {{"spaces", nlohmann::json::parse(R"([{"name":"A"}])")}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "invalid args `spaces` for command `set_spaces`: missing field `id`");
  // The file is searched as well, because tz could be removed on reading while still being stored.
  EXPECT_EQ(testing::read_file(f.dir / "spaces.json").find("\"tz\""), std::string::npos);
}

}  // namespace
}  // namespace pebblenook
