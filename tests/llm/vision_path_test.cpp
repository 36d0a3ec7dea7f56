// Descriptions and summaries through the real engine process (the fake llama-server): what the
// picture job and ai_summarize send, and what comes back into the item files.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/commands/ai_summary.h"
#include "app/jobs/caption_job.h"
#include "app/jobs/job_list.h"
#include "colors/picture.h"
#include "core/base64.h"
#include "llm/engine_fixture.h"
#include "markdown/item_file.h"
#include "markdown/plain_text.h"
#include "support/command_call.h"
#include "support/pictures.h"
#include "support/test_app.h"

namespace pebblenook::llm::testing {
namespace {

// The engine of the fixture and an application whose handle uses it. Declared in this order so
// the application (and its jobs) goes before the engine.
struct VisionApp {
  EngineFixture engine_files;
  pebblenook::testing::TestApp t;

  VisionApp() {
    engine_files.make();
    t.app.llm = std::shared_ptr<LocalEngine>(engine_files.engine.get(), [](LocalEngine*) {});
    install_all_jobs(t.jobs);
  }
  ~VisionApp() { t.jobs.wait_idle(); }

  std::string add_picture(uint32_t width, uint32_t height) {
    const std::string name = "p" + std::to_string(width) + "x" + std::to_string(height) + ".png";
    pebblenook::testing::write_file(std::filesystem::path(t.root()) / "assets" / name,
                                    pebblenook::testing::solid_png(width, height, {20, 120, 40}));
    ItemFile item;
    item.kind = "image";
    item.image_file = name;
    return t.add_item(item);
  }
  std::string description(const std::string& id) {
    auto item = read_item_file(t.root(), id);
    return item ? item->description : "?";
  }
  bool tried(const std::string& id) {
    auto lock = t.state.lock();
    auto stmt = lock->db.prepare("SELECT count(*) FROM ai_tried WHERE id = ?1");
    stmt->bind(1, id);
    auto row = stmt->step();
    return row && *row && stmt->column_int(0) > 0;
  }
  void run_caption_job() {
    ::testing::internal::CaptureStderr();
    start_caption_job(t.app);
    t.jobs.wait_idle();
    ::testing::internal::GetCapturedStderr();
  }
};

TEST(VisionPath, APictureIsSentShrunkAndItsDescriptionStored) {
  VisionApp v;
  const std::string id = v.add_picture(5000, 1000);
  v.engine_files.control({{"body", R"({"choices":[{"message":{"content":"  \"A green banner.\"  "}}]})"}});
  v.run_caption_job();
  EXPECT_EQ(v.description(id), "A green banner.");

  auto requests = v.engine_files.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto body = nlohmann::json::parse(requests[0]["body"].get<std::string>());
  EXPECT_EQ(body["max_tokens"], 120);
  const auto& content = body["messages"][0]["content"];
  ASSERT_EQ(content.size(), 2u);
  EXPECT_EQ(content[1]["text"], CAPTION_PROMPT);
  const std::string url = content[0]["image_url"]["url"];
  const std::string prefix = "data:image/jpeg;base64,";
  ASSERT_TRUE(url.starts_with(prefix));
  auto jpeg = decode_base64(std::string_view(url).substr(prefix.size()));
  ASSERT_TRUE(jpeg);
  auto sent = decode_image(*jpeg);
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(sent->width, 768u);
  EXPECT_EQ(sent->height, 154u);

  auto statuses = v.engine_files.statuses();
  ASSERT_GE(statuses.size(), 2u);
  EXPECT_EQ(statuses[0]["state"], "working");
  EXPECT_EQ(statuses[0]["total"], 1);
  EXPECT_EQ(statuses.back()["state"], "ready");
  // The job's own announcement comes first; the colours job it starts may follow with its own.
  auto events = v.t.items_changed();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].payload.dump(), R"({"saved":null,"duplicate":false,"synced":1,"quiet":true})");
}

TEST(VisionPath, AnEngineThatDiesWhileStartingLeavesThePictureForLater) {
  VisionApp v;
  const std::string id = v.add_picture(300, 200);
  v.engine_files.control({{"exit_code", 3}});
  v.run_caption_job();
  EXPECT_EQ(v.description(id), "");
  EXPECT_FALSE(v.tried(id));
  auto statuses = v.engine_files.statuses();
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back()["state"], "error");
  EXPECT_NE(statuses.back()["error"].get<std::string>().find("The engine stopped while starting"), std::string::npos)
      << statuses.back().dump();

  // The engine works again: the same picture is described.
  v.engine_files.control(nlohmann::json::object());
  v.run_caption_job();
  EXPECT_EQ(v.description(id), "A cat on a mat.");
  EXPECT_TRUE(v.tried(id));
  EXPECT_EQ(v.engine_files.statuses().back()["state"], "ready");
}

TEST(VisionPath, AiSummarizeStoresThePointsTheEngineWrote) {
  VisionApp v;
  ItemFile article;
  article.kind = "note";
  article.title = "Bridges";
  article.content = "Stone bridges last for centuries.";
  const std::string id = v.t.add_item(article);
  v.engine_files.control(
      {{"body", R"({"choices":[{"message":{"content":"Here you go:\n- Stone lasts.\n- Bridges stay.\n"}}]})"}});
  auto answer = pebblenook::testing::call_command(v.t.app, "ai_summarize", {{"id", id}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->dump(), R"({"points":["Stone lasts.","Bridges stay."],"ai":true})");
  auto item = read_item_file(v.t.root(), id);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->summary, (std::vector<std::string>{"Stone lasts.", "Bridges stay."}));

  auto requests = v.engine_files.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto body = nlohmann::json::parse(requests[0]["body"].get<std::string>());
  EXPECT_EQ(body["max_tokens"], 300);
  const auto& content = body["messages"][0]["content"];
  ASSERT_EQ(content.size(), 1u);
  EXPECT_EQ(content[0]["type"], "text");
  EXPECT_EQ(content[0]["text"], summary_prompt("Bridges", markdown_to_plain(article.content)));

  // Without the model files the command fails at once and starts no engine.
  std::filesystem::remove(v.engine_files.model_dir / kModelFileName);
  v.engine_files.engine->stop_engine();
  const size_t starts = v.engine_files.starts().size();
  auto off = pebblenook::testing::call_command(v.t.app, "ai_summarize", {{"id", id}});
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error(), SUMMARY_FEATURE_OFF);
  EXPECT_EQ(v.engine_files.starts().size(), starts);
}

}  // namespace
}  // namespace pebblenook::llm::testing
