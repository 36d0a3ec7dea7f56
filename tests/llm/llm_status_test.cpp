// The status of the feature: worked out from the files until one is reported, "awake" read from
// the engine, and turning the feature off.
#include <gtest/gtest.h>

#include "llm/engine_fixture.h"
#include "llm/engine_request.h"
#include "support/hang_guard.h"

namespace pebblenook::llm::testing {
namespace {

TEST(LlmStatus, BeforeAnyReportTheStatusComesFromTheFiles) {
  struct Case {
    bool model, engine;
    std::string state;
  };
  const Case cases[] = {{false, false, "off"}, {false, true, "off"}, {true, true, "ready"}, {true, false, "error"}};
  for (const auto& c : cases) {
    EngineFixture f(c.model, c.engine);
    auto& engine = f.make();
    auto status = llm_status_json(engine.current_status());
    EXPECT_EQ(status["state"], c.state);
    EXPECT_EQ(status["size"], 1571830430u);
    EXPECT_EQ(status["awake"], false);
    // Without an engine program the user reads what to install and where.
    EXPECT_EQ(status["error"], c.state == "error" ? engine_missing_text(f.model_dir) : "");
  }
  EngineFixture f;
  auto& engine = f.make();
  EXPECT_EQ(llm_status_json(engine.current_status()).dump(),
            R"({"state":"ready","done":0,"total":0,"error":"","size":1571830430,"awake":false,"answering":false,)"
            R"("given_up":0,"given_up_names":[]})");
}

TEST(LlmStatus, AwakeIsWhetherAnEngineRunsNow) {
  EngineFixture f;
  auto& engine = f.make();
  engine.status.emit(f.shell, engine.status_of("downloading", 5, 10));
  EXPECT_EQ(f.statuses().back()["awake"], false);
  ASSERT_TRUE(engine.ensure_engine());
  auto status = engine.current_status();
  EXPECT_EQ(status.state, "downloading");
  EXPECT_EQ(status.done, 5u);
  EXPECT_TRUE(status.awake);
  engine.stop_engine();
  EXPECT_FALSE(engine.current_status().awake);
}

// A start that no picture run reports (a summary's) is told to the card all the same, answering;
// once the answer is in, the card hears that the engine stays loaded but idle ("On, idle", not
// "On, working", for the two minutes until its idle stop).
TEST(LlmStatus, AStartIsReportedAwakeAndTheEndOfItsAnswerIdle) {
  EngineFixture f;
  auto& engine = f.make();
  ASSERT_TRUE(engine_request(engine, text_content("Summarise."), 300).ok());
  auto statuses = f.statuses();
  ASSERT_GE(statuses.size(), 2u);
  const auto& started = statuses[statuses.size() - 2];
  EXPECT_EQ(started["state"], "ready");
  EXPECT_EQ(started["awake"], true);
  EXPECT_EQ(started["answering"], true);
  EXPECT_EQ(statuses.back()["state"], "ready");
  EXPECT_EQ(statuses.back()["awake"], true);
  EXPECT_EQ(statuses.back()["answering"], false);
  EXPECT_FALSE(engine.current_status().answering);
  // A second request to the loaded engine: answering while it runs, idle after.
  f.shell.clear_events();
  ASSERT_TRUE(engine_request(engine, text_content("Again."), 300).ok());
  statuses = f.statuses();
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[0]["answering"], true);
  EXPECT_EQ(statuses[1]["answering"], false);
}

TEST(LlmStatus, DisableStopsTheEngineRemovesTheModelAndReportsOff) {
  EngineFixture f;
  auto& engine = f.make();
  ASSERT_TRUE(engine.ensure_engine());
  pid_t pid = f.starts().at(0)["pid"];
  auto off = engine.disable();
  ASSERT_TRUE(off) << off.error();
  EXPECT_TRUE(process_gone(pid));
  EXPECT_FALSE(fs::exists(f.model_dir));
  EXPECT_TRUE(engine.cancel.load());
  auto last = f.statuses().back();
  EXPECT_EQ(last["state"], "off");
  EXPECT_EQ(last["awake"], false);
  // Already gone: still "off" and no error.
  f.shell.clear_events();
  EXPECT_TRUE(engine.disable());
  EXPECT_EQ(f.statuses().back()["state"], "off");
}

TEST(LlmStatus, DisableSaysSoWhenTheFilesStay) {
  EngineFixture f;
  f.settings.remove_folder = [](const fs::path&) {};
  auto& engine = f.make();
  auto off = engine.disable();
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error(), "The model files couldn't be removed. You can delete " + f.model_dir.string() + " yourself.");
  EXPECT_EQ(f.statuses().back()["state"], "off");
}

TEST(LlmStatus, WithoutADataFolderEveryUseSaysWhy) {
  pebblenook::testing::FakeShell shell;
  EngineSettings settings;
  settings.lookup = {};
  LocalEngine engine(shell, "", "no home folder", settings);
  EXPECT_EQ(engine.current_status().state, "off");
  auto off = engine.disable();
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error(), "no home folder");
  EXPECT_TRUE(shell.events_named("llm-status").empty());
  auto answer = engine_request(engine, text_content("x"), 10);
  EXPECT_EQ(answer.kind, EngineAnswer::engine_failed);
  EXPECT_EQ(answer.text, "no home folder");
}

}  // namespace
}  // namespace pebblenook::llm::testing
