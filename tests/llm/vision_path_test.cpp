// Descriptions and summaries through the real engine process (the fake llama-server): what the
// picture job and ai_summarize send, and what comes back into the item files.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/app.h"
#include "app/commands/ai_summary.h"
#include "app/jobs/caption_job.h"
#include "app/jobs/job_list.h"
#include "colors/model_picture.h"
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

  explicit VisionApp(std::chrono::milliseconds request_timeout = std::chrono::minutes(5)) {
    engine_files.settings.request_timeout = request_timeout;
    engine_files.make();
    t.app.llm = std::shared_ptr<LocalEngine>(engine_files.engine.get(), [](LocalEngine*) {});
    install_all_jobs(t.jobs);
  }
  ~VisionApp() { t.jobs.wait_idle(); }

  // A new start of the program on the same data: a new engine with nothing remembered, and the
  // same library, whose index holds what the jobs recorded.
  void restart() {
    t.jobs.wait_idle();
    t.app.llm.reset();
    engine_files.make();
    t.app.llm = std::shared_ptr<LocalEngine>(engine_files.engine.get(), [](LocalEngine*) {});
  }

  // Each picture is newer than the one before.
  std::string add_picture(uint32_t width, uint32_t height) {
    const std::string name = "p" + std::to_string(width) + "x" + std::to_string(height) + ".png";
    pebblenook::testing::write_file(std::filesystem::path(t.root()) / "assets" / name,
                                    pebblenook::testing::solid_png(width, height, {20, 120, 40}));
    ItemFile item;
    item.kind = "image";
    item.image_file = name;
    item.created_at = 1'700'000'000'000 + 1000 * static_cast<int64_t>(++added);
    return t.add_item(item);
  }
  // What the job sends of that picture, to tell its request apart at the engine.
  std::string sent_form(uint32_t width, uint32_t height) {
    auto jpeg = model_picture_jpeg(pebblenook::testing::solid_png(width, height, {20, 120, 40}));
    EXPECT_TRUE(jpeg);
    return jpeg ? base64_encode(*jpeg) : "?";
  }
  std::string description(const std::string& id) {
    auto item = read_item_file(t.root(), id);
    return item ? item->description : "?";
  }
  bool tried(const std::string& id) {
    auto lock = t.state.lock();
    auto stmt = lock->db.prepare("SELECT count(*) FROM ai_tried WHERE id = ?1 AND task = 'caption'");
    stmt->bind(1, id);
    auto row = stmt->step();
    return row && *row && stmt->column_int(0) > 0;
  }
  std::string run_caption_job() {
    ::testing::internal::CaptureStderr();
    start_caption_job(t.app);
    t.jobs.wait_idle();
    return ::testing::internal::GetCapturedStderr();
  }
  int added = 0;
};

// Polls until `f` holds, for at most two minutes (a run after llm_enable starts on a thread of
// its own and describes several pictures).
template <typename F>
bool within_two_minutes(F f) {
  for (int i = 0; i < 12'000; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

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

  // Mended, the engine waits for the user's Try again (or the next start of the program); then the
  // same picture is described.
  v.engine_files.control(nlohmann::json::object());
  v.run_caption_job();
  EXPECT_EQ(v.engine_files.starts().size(), 1u);
  ASSERT_TRUE(pebblenook::testing::call_command(v.t.app, "llm_enable", nlohmann::json::object()));
  ASSERT_TRUE(within_two_minutes([&] { return v.tried(id); }));
  v.t.jobs.wait_idle();
  EXPECT_EQ(v.description(id), "A cat on a mat.");
  EXPECT_EQ(v.engine_files.statuses().back()["state"], "ready");
}

// An engine that exits as it starts is started once per start of the program, whatever saves and
// focus ask for meanwhile (each start of the real one loads its model, or waits minutes for it).
TEST(VisionPath, AnEngineThatCannotStartIsStartedOncePerProgramStart) {
  VisionApp v;
  v.add_picture(300, 200);
  v.add_picture(200, 300);
  v.engine_files.control({{"exit_code", 3}});
  for (int save = 0; save < 8; ++save) v.run_caption_job();
  EXPECT_EQ(v.engine_files.starts().size(), 1u);
  const auto last = v.engine_files.statuses().back();
  EXPECT_EQ(last["state"], "error");
  EXPECT_TRUE(last["error"].get<std::string>().starts_with("The engine stopped while starting")) << last;

  // The next start of the program tries once more, and only once.
  v.restart();
  for (int save = 0; save < 8; ++save) v.run_caption_job();
  EXPECT_EQ(v.engine_files.starts().size(), 2u);
}

// The engine goes wrong on the newest picture only, in each of the ways a request can: every
// other picture is described all the same, and the failing one is given up on after its second run.
TEST(VisionPath, OnePictureTheEngineFailsOnStopsNoOther) {
  struct Case {
    const char* what;
    nlohmann::json fail;
    std::string reason;
  };
  const Case cases[] = {
      {"server error", {{"status", 500}}, "The model didn't answer: HTTP status 500"},
      {"refused", {{"status", 400}}, "The model didn't answer: HTTP status 400"},
      {"not JSON", {{"body", "<html>oops</html>"}}, "The model's answer couldn't be read."},
      {"nested deep", {{"deep", 100'000}}, "The model's answer couldn't be read."},
      {"too long", {{"huge", true}}, "the answer is longer than 10485760 bytes"},
      {"not UTF-8", {{"raw_body", "7b2263686f69636573223a5b5d2c2278223a22c0af227d"}}, "the answer is not valid UTF-8"},
      {"time-out", {{"hold", "/nonexistent/never"}}, "The model took too long to answer."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the time-out case waits for it, twice.
    VisionApp v(c.fail.contains("hold") ? std::chrono::milliseconds(3000) : std::chrono::minutes(5));
    EngineFixture* files = &v.engine_files;
    std::vector<std::string> older;
    for (uint32_t w = 20; w < 24; ++w) older.push_back(v.add_picture(w, 10));
    const std::string newest = v.add_picture(30, 10);
    files->control({{"fail_if_contains", v.sent_form(30, 10)}, {"fail", c.fail}});

    std::string err = v.run_caption_job();
    for (const auto& id : older) EXPECT_EQ(v.description(id), "A cat on a mat.") << id;
    EXPECT_EQ(v.description(newest), "");
    // Failed in this run and in the one the productive run started after it.
    EXPECT_TRUE(v.tried(newest));
    const std::string line = "no description for " + newest + ": " + c.reason + "\n";
    EXPECT_NE(err.find(line), std::string::npos) << err;
    size_t newest_requests = 0;
    for (const auto& r : files->requests())
      if (r["body"].get<std::string>().find(v.sent_form(30, 10)) != std::string::npos) ++newest_requests;
    EXPECT_EQ(newest_requests, 2u);
    EXPECT_EQ(files->starts().size(), 1u);

    // Later runs leave it alone.
    v.run_caption_job();
    newest_requests = 0;
    for (const auto& r : files->requests())
      if (r["body"].get<std::string>().find(v.sent_form(30, 10)) != std::string::npos) ++newest_requests;
    EXPECT_EQ(newest_requests, 2u);
  }
}

size_t requests_for(const EngineFixture& files, const std::string& sent) {
  size_t n = 0;
  for (const auto& r : files.requests())
    if (r["body"].get<std::string>().find(sent) != std::string::npos) ++n;
  return n;
}

// One picture the engine cannot describe is counted and named, not the card's error: the run that
// gives it up ends "ready", and after a restart the card still says how many and offers Try again,
// which asks for it once more.
TEST(VisionPath, APictureGivenUpOnIsCountedAndNamedAcrossARestart) {
  VisionApp v;
  std::vector<std::string> older;
  for (uint32_t w = 20; w < 25; ++w) older.push_back(v.add_picture(w, 10));
  const std::string bad = v.add_picture(30, 10);
  v.engine_files.control({{"fail_if_contains", v.sent_form(30, 10)}, {"fail", {{"status", 500}}}});
  v.run_caption_job();
  for (const auto& id : older) EXPECT_EQ(v.description(id), "A cat on a mat.") << id;
  ASSERT_TRUE(v.tried(bad));
  const auto last = v.engine_files.statuses().back();
  EXPECT_EQ(last["state"], "ready") << last;
  EXPECT_EQ(last["error"], "");
  EXPECT_EQ(last["given_up"], 1);
  EXPECT_EQ(last["given_up_names"], nlohmann::json::array({"p30x10.png"}));

  v.restart();
  auto status = pebblenook::testing::call_command(v.t.app, "llm_status", nlohmann::json::object());
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ((*status)["state"], "ready");
  EXPECT_EQ((*status)["given_up"], 1);
  EXPECT_EQ((*status)["given_up_names"], nlohmann::json::array({"p30x10.png"}));

  v.engine_files.control(nlohmann::json::object());
  ASSERT_TRUE(pebblenook::testing::call_command(v.t.app, "llm_enable", nlohmann::json::object()));
  ASSERT_TRUE(within_two_minutes([&] { return v.description(bad) == "A cat on a mat."; }));
  v.t.jobs.wait_idle();
  EXPECT_EQ(v.engine_files.statuses().back()["given_up"], 0);
}

// An engine that dies under one picture's request (llama-server crashing on it): the picture
// counts as failed, a new engine describes the rest, and the picture is given up on at its
// second failure (in the run that the descriptions start), after which no run asks for it again.
TEST(VisionPath, AnEngineThatDiesOnOnePictureStopsNoOther) {
  VisionApp v;
  std::vector<std::string> older;
  for (uint32_t w = 20; w < 25; ++w) older.push_back(v.add_picture(w, 10));
  const std::string newest = v.add_picture(30, 10);
  v.engine_files.control({{"fail_if_contains", v.sent_form(30, 10)}, {"fail", {{"die", true}}}});

  v.run_caption_job();
  for (const auto& id : older) EXPECT_EQ(v.description(id), "A cat on a mat.") << id;
  EXPECT_EQ(v.description(newest), "");
  EXPECT_TRUE(v.tried(newest));
  EXPECT_EQ(requests_for(v.engine_files, v.sent_form(30, 10)), 2u);
  EXPECT_EQ(v.engine_files.starts().size(), 2u);

  // Focus, a sync: nothing is asked again.
  v.run_caption_job();
  EXPECT_EQ(requests_for(v.engine_files, v.sent_form(30, 10)), 2u);
  EXPECT_EQ(v.engine_files.starts().size(), 2u);
}

// An engine that dies on every picture: the run ends after three of them, and runs stop starting
// it until the user turns the feature on again.
TEST(VisionPath, AnEngineThatDiesOnEveryPictureIsLeftAloneUntilTurnedOnAgain) {
  VisionApp v;
  std::vector<std::string> ids;
  for (uint32_t w = 20; w < 25; ++w) ids.push_back(v.add_picture(w, 10));
  v.engine_files.control({{"die", true}});

  const std::string err = v.run_caption_job();
  EXPECT_EQ(v.engine_files.requests().size(), 3u) << err;
  EXPECT_EQ(v.engine_files.starts().size(), 3u);
  auto last = v.engine_files.statuses().back();
  EXPECT_EQ(last["state"], "error");
  EXPECT_TRUE(last["error"].get<std::string>().starts_with("The engine stopped on 3 pictures in a row (")) << last;
  EXPECT_EQ(last["awake"], false);
  for (const auto& id : ids) EXPECT_FALSE(v.tried(id)) << id;

  // Focus, a sync, a saved picture: nothing starts it.
  v.run_caption_job();
  EXPECT_EQ(v.engine_files.starts().size(), 3u);
  EXPECT_EQ(v.engine_files.statuses().back(), last);

  // Mended and turned on again: every picture is described.
  v.engine_files.control(nlohmann::json::object());
  ASSERT_TRUE(pebblenook::testing::call_command(v.t.app, "llm_enable", nlohmann::json::object()));
  ASSERT_TRUE(within_two_minutes([&] { return v.description(ids.front()) == "A cat on a mat."; }));
  v.t.jobs.wait_idle();
  for (const auto& id : ids) EXPECT_EQ(v.description(id), "A cat on a mat.") << id;
}

// An engine that answers every picture with an error (one built without vision): the run says
// "error", not "ready", and once it is mended, turning the feature on asks for every picture that
// still has no description.
TEST(VisionPath, ARunThatDescribedNothingIsAnErrorAndTurningOnAsksAgain) {
  VisionApp v;
  std::vector<std::string> ids;
  for (uint32_t w = 20; w < 26; ++w) ids.push_back(v.add_picture(w, 10));
  v.engine_files.control({{"status", 500}});
  for (int run = 0; run < 2; ++run) {
    v.run_caption_job();
    auto last = v.engine_files.statuses().back();
    EXPECT_EQ(last["state"], "error") << run;
    EXPECT_EQ(last["error"], "The model didn't answer: HTTP status 500") << run;
  }
  for (const auto& id : ids) EXPECT_TRUE(v.tried(id)) << id;
  EXPECT_EQ(v.engine_files.requests().size(), 12u);

  v.engine_files.control(nlohmann::json::object());
  v.run_caption_job();
  EXPECT_EQ(v.engine_files.requests().size(), 12u);
  ASSERT_TRUE(pebblenook::testing::call_command(v.t.app, "llm_enable", nlohmann::json::object()));
  ASSERT_TRUE(within_two_minutes([&] { return v.description(ids.front()) == "A cat on a mat."; }));
  v.t.jobs.wait_idle();
  for (const auto& id : ids) EXPECT_EQ(v.description(id), "A cat on a mat.") << id;
  EXPECT_EQ(v.engine_files.statuses().back()["state"], "ready");
}

// The picture job looks at the turn-off before each picture; one that comes right after the look
// has reported "off", and the job's "working" must not cover it.
TEST(VisionPath, NoWorkingAfterOff) {
  VisionApp v;
  LocalEngine& engine = *v.engine_files.engine;
  CaptionEngine view = caption_engine(engine);
  ASSERT_TRUE(engine.disable());
  view.status("working", 0, 3, "");
  EXPECT_EQ(v.engine_files.statuses().back()["state"], "off");
  EXPECT_EQ(engine.current_status().state, "off");
}

// The model is there but the engine the variable names cannot run: the summary says so, not
// that the feature is off.
TEST(VisionPath, ASummaryWithoutARunnableEngineSaysWhy) {
  EngineFixture files(/*with_model=*/true, /*with_engine=*/false);
  const fs::path plain = files.data.path() / "llama-server";
  pebblenook::testing::write_file(plain, "#!/bin/sh\n");
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
  files.settings.lookup = {plain.string(), ""};
  files.make();
  pebblenook::testing::TestApp t;
  ItemFile item;
  item.kind = "note";
  item.content = "Some text to sum up.";
  const std::string id = t.add_item(item);
  auto answer = ai_summarize(t.app, id, summary_engine(*files.engine));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(),
            "BRIGHTFOLD_LLAMA_SERVER names " + plain.string() + ", which is not executable (chmod +x).");
  EXPECT_TRUE(files.starts().empty());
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
