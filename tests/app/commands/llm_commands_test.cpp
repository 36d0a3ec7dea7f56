// llm_status, llm_enable and llm_disable through the dispatcher: the status answer, a download
// that ends ready and starts the picture job, and turning the feature off.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/sha256.h"
#include "llm/local_engine.h"
#include "support/command_call.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace pebblenook {
namespace {

using namespace std::chrono_literals;
using testing::call_command;
namespace fs = std::filesystem;

TEST(LlmCommands, EnableDownloadsThenStartsThePictureJobAndDisableTurnsItOff) {
  testing::TestApp t;
  testing::HttpServer hub;
  const std::string model(300, 'm');
  hub.route("/m/model.gguf", testing::ScriptedResponse{200, {}, model});
  // Replaces the large download with one 300-byte file from the local server, listed with its real
  // size and SHA-256, and names a stub script as the engine program.
  llm::EngineSettings settings;
  fs::path program = t.files.dir / "llama-server";
  testing::write_file(program, "#!/bin/sh\n");
  fs::permissions(program, fs::perms::owner_all);
  settings.lookup = {program.string(), ""};
  settings.manifest = {ai::model_file(hub.url("/m/"), "model.gguf", model.size(), to_hex(sha256_digest(model)))};
  settings.engine_archive = std::nullopt;
  t.app.llm = std::make_shared<llm::LocalEngine>(t.shell, t.files.data(), "", settings);
  std::atomic<int> caption_runs{0};
  // Stands in for the real picture job and only counts its runs; the counter is atomic because a
  // job may run on another thread.
  t.jobs.install(JobId::Caption, [&](App&) { ++caption_runs; });

  auto status = call_command(t.app, "llm_status");
  ASSERT_TRUE(status) << status.error();
  // The size is not the sum of this test's manifest, which lists only 300 bytes.
  EXPECT_EQ(status->dump(), R"({"state":"off","done":0,"total":0,"error":"","size":1571830430,"awake":false,)"
                            R"("answering":false,"given_up":0,"given_up_names":[]})");

  auto enabled = call_command(t.app, "llm_enable");
  ASSERT_TRUE(enabled);
  EXPECT_TRUE(enabled->is_null());
  bool ready = false;
  // Polls for at most 2500 × 4 ms, about 10 seconds, and stops early once the newest event says
  // ready.
  for (int i = 0; i < 2500 && !ready; ++i) {
    auto events = t.shell.events_named("llm-status");
    ready = !events.empty() && events.back().payload["state"] == "ready";
    if (!ready) std::this_thread::sleep_for(4ms);
  }
  ASSERT_TRUE(ready);
  // The ready event can arrive before the picture job has finished, so the count is read only when
  // the jobs are idle.
  t.jobs.wait_idle();
  EXPECT_EQ(caption_runs.load(), 1);
  EXPECT_EQ((*call_command(t.app, "llm_status"))["state"], "ready");

  auto disabled = call_command(t.app, "llm_disable");
  ASSERT_TRUE(disabled) << disabled.error();
  EXPECT_TRUE(disabled->is_null());
  EXPECT_EQ(t.shell.events_named("llm-status").back().payload["state"], "off");
  // Turning the feature off also has to leave no model folder behind, not just change the state.
  EXPECT_FALSE(fs::exists(fs::path(t.files.data()) / "models" / "qwen3-vl-2b-q4"));
}

}  // namespace
}  // namespace pebblenook
