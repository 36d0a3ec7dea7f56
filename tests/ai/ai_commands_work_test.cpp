// What ai_status, ai_enable and ai_disable do: the derived status, one download at a time, and
// turning off during a download.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <latch>
#include <thread>

#include <fmt/format.h>

#include "ai/semantic_search.h"
#include "core/sha256.h"
#include "support/fake_shell.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace pebblenook::ai {
namespace {

using testing::HttpServer;
using testing::ScriptedResponse;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kFile(1000, 'f');

struct Fixture {
  HttpServer hub;
  testing::TempDir data;
  testing::FakeShell shell;
  EmbeddingModelSource source;
  std::unique_ptr<SemanticSearch> ai;

  explicit Fixture(bool stall = false) {
    ScriptedResponse r{200, {}, kFile};
    if (stall) {
      r.send_only = 10;
      r.stall = true;
    }
    hub.route("/m/model_q4.onnx", r);
    source.manifest = {model_file(hub.origin() + "/m/", "model_q4.onnx", kFile.size(), to_hex(sha256_digest(kFile)))};
  }
  SemanticSearch& make() {
    ai = std::make_unique<SemanticSearch>(data.str(), "", source);
    return *ai;
  }
  fs::path dir() { return *ai->model_dir(); }
  std::vector<std::string> states() {
    std::vector<std::string> out;
    for (const auto& e : shell.events_named("ai-status")) out.push_back(e.payload["state"]);
    return out;
  }
};

template <typename F>
bool eventually(F f) {
  for (int i = 0; i < 2500; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(4ms);
  }
  return false;
}

TEST(AiCommandsWork, StatusIsDerivedFromTheFilesUntilOneIsEmitted) {
  Fixture f;
  auto& ai = f.make();
  EXPECT_EQ(ai.current_status(), ai_status_of("off"));
  fs::create_directories(f.dir());
  testing::write_file(f.dir() / "model_q4.onnx", std::string(kFile.size(), 'x'));  // sizes only
  EXPECT_EQ(ai.current_status(), ai_status_of("ready"));
  EXPECT_EQ(serialize_ai_status(ai.current_status()),
            R"({"state":"ready","done":0,"total":0,"error":"","size":217568394})");
  ai.status.emit(f.shell, ai_status_of("indexing", 4, 10));
  EXPECT_EQ(ai.current_status(), ai_status_of("indexing", 4, 10));
}

// A file that went missing or was cut short while the feature is on is no "Off": the card says
// which and that searches use words alone meanwhile (a search tells it too), and Try again fetches
// that file alone.
TEST(AiCommandsWork, AMissingOrShortFileIsNamedAndTryAgainFetchesOnlyIt) {
  const std::string tokenizer(600, 't');
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> damage;
    const char* text;
  };
  const Case cases[] = {
      {"missing", [](const fs::path& file) { fs::remove(file); }, kModelFileMissing},
      {"cut short", [](const fs::path& file) { fs::resize_file(file, 100); }, kModelFileIncomplete},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.hub.route("/m/tokenizer.json", ScriptedResponse{200, {}, tokenizer});
    f.source.manifest.push_back(
        model_file(f.hub.origin() + "/m/", "tokenizer.json", tokenizer.size(), to_hex(sha256_digest(tokenizer))));
    auto& ai = f.make();
    ai.report_load_failures_to(f.shell);
    int index_starts = 0;
    ai.enable(f.shell, [&] { ++index_starts; });
    ASSERT_TRUE(eventually([&] { return index_starts == 1 && !ai.busy.load(); }));
    EXPECT_TRUE(ai.ready_for_search());
    ai.status.emit(f.shell, ai_status_of("ready", 5, 5));

    c.damage(f.dir() / "tokenizer.json");
    const AiStatus expected =
        ai_status_of("error", 0, 0, fmt::format(fmt::runtime(c.text), fmt::arg("file", "tokenizer.json")));
    EXPECT_EQ(ai.current_status(), expected);
    EXPECT_NE(expected.error.find("Choose Try again"), std::string::npos);
    EXPECT_NE(expected.error.find("searches use words alone"), std::string::npos);
    // A search falls back to words and the card hears why, once.
    EXPECT_FALSE(ai.ready_for_search());
    EXPECT_FALSE(ai.ready_for_search());
    EXPECT_EQ(f.shell.events_named("ai-status").back().payload["error"], expected.error);
    const auto states = f.states();
    EXPECT_EQ(std::count(states.begin(), states.end(), "error"), 1);
    EXPECT_EQ(states.back(), "error");

    // Try again: only the damaged file travels.
    const size_t before = f.hub.request_count();
    ai.enable(f.shell, [&] { ++index_starts; });
    ASSERT_TRUE(eventually([&] { return index_starts == 2 && !ai.busy.load(); }));
    EXPECT_EQ(f.hub.request_count(), before + 1);
    EXPECT_EQ(f.hub.requests().back().target, "/m/tokenizer.json");
    EXPECT_TRUE(ai.ready_for_search());
  }
}

TEST(AiCommandsWork, EnableTwiceDownloadsOnceAndDisableStopsItWithinASecond) {
  Fixture f(/*stall=*/true);
  auto& ai = f.make();
  int index_starts = 0;
  ai.enable(f.shell, [&] { ++index_starts; });
  ASSERT_TRUE(eventually([&] { return fs::exists(f.dir() / "model_q4.onnx.part"); }));
  ai.enable(f.shell, [&] { ++index_starts; });  // busy: nothing more
  EXPECT_EQ(f.hub.request_count(), 1u);

  ASSERT_TRUE(ai.disable(f.shell));
  EXPECT_EQ(ai.current_status(), ai_status_of("off"));
  // The stalled download notices the cancel by itself and reports "off" once more.
  ASSERT_TRUE(eventually([&] { return !ai.busy.load(); }));
  auto states = f.states();  // "downloading" (0, then the first bytes), then "off" twice
  ASSERT_GE(states.size(), 3u);
  EXPECT_EQ(states.front(), "downloading");
  EXPECT_EQ(std::vector<std::string>(states.end() - 2, states.end()), (std::vector<std::string>{"off", "off"}));
  EXPECT_EQ(index_starts, 0);
  EXPECT_FALSE(fs::exists(f.dir() / "model_q4.onnx.part"));

  // Turned on again: a new download starts (the cancel flag is cleared).
  f.hub.route("/m/model_q4.onnx", ScriptedResponse{200, {}, kFile});
  ai.enable(f.shell, [&] { ++index_starts; });
  ASSERT_TRUE(eventually([&] { return index_starts == 1; }));
  EXPECT_TRUE(ai.model_ready());
}

// On, off, on in quick succession: the last word is "on", although the first download was still
// ending when the second enable came.
TEST(AiCommandsWork, TheNewestOfOnOffOnWins) {
  Fixture f(/*stall=*/true);
  auto& ai = f.make();
  int index_starts = 0;
  ai.enable(f.shell, [&] { ++index_starts; });
  ASSERT_TRUE(eventually([&] { return fs::exists(f.dir() / "model_q4.onnx.part"); }));
  f.hub.route("/m/model_q4.onnx", ScriptedResponse{200, {}, kFile});
  ASSERT_TRUE(ai.disable(f.shell));
  // The stalled download notices the turn-off only at its next look, so it is still under way.
  const bool overlapped = ai.busy.load();
  ai.enable(f.shell, [&] { ++index_starts; });
  ASSERT_TRUE(eventually([&] { return index_starts == 1; })) << "overlapped: " << overlapped;
  EXPECT_TRUE(ai.model_ready());
  EXPECT_FALSE(ai.busy.load());
  EXPECT_NE(f.states().back(), "off");
}

// A shell whose first event is held up until the test lets it go.
class SlowFirstEventShell : public testing::FakeShell {
 public:
  void emit(const std::string& event, const nlohmann::ordered_json& payload) override {
    if (!first_done_.exchange(true)) {
      entered.count_down();
      release.wait();
    }
    FakeShell::emit(event, payload);
  }
  std::latch entered{1}, release{1};

 private:
  std::atomic<bool> first_done_{false};
};

// A progress report racing a turn-off: "off" is emitted after the flag is set, so the report goes
// out before "off" or not at all, and an event held up in the shell is not overtaken.
TEST(AiStatusRecord, ATurnOffIsTheLastWordEvenAgainstAReportUnderWay) {
  SlowFirstEventShell shell;
  AiStatusRecord record;
  std::atomic<bool> cancel{false};
  std::thread first([&] { record.emit_unless(shell, ai_status_of("downloading", 1, 10), cancel); });
  shell.entered.wait();
  std::thread late([&] { record.emit_unless(shell, ai_status_of("downloading", 2, 10), cancel); });
  cancel = true;
  std::thread off([&] { record.emit(shell, ai_status_of("off")); });
  // Give "off" the time to overtake the held-up event if it could; it must wait instead.
  std::this_thread::sleep_for(50ms);
  shell.release.count_down();
  first.join();
  late.join();
  off.join();
  std::vector<std::string> states;
  for (const auto& e : shell.events_named("ai-status")) states.push_back(e.payload["state"]);
  EXPECT_EQ(states, (std::vector<std::string>{"downloading", "off"}));
  EXPECT_EQ(record.last(), ai_status_of("off"));
}

TEST(AiCommandsWork, DisableRemovesTheFolderOrSaysWhereItIs) {
  Fixture f;
  auto& ai = f.make();
  EXPECT_TRUE(ai.disable(f.shell));  // no folder: fine
  EXPECT_EQ(f.states(), std::vector<std::string>{"off"});

  fs::create_directories(f.dir());
  testing::write_file(f.dir() / "model_q4.onnx", kFile);
  ASSERT_TRUE(ai.disable(f.shell));
  EXPECT_FALSE(fs::exists(f.dir()));

  // Files that stay where they are.
  f.source.remove_folder = [](const fs::path&) {};
  auto& stuck = f.make();
  fs::create_directories(f.dir());
  testing::write_file(f.dir() / "model_q4.onnx", kFile);
  auto answer = stuck.disable(f.shell);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "The model files couldn't be removed. You can delete " + f.dir().string() + " yourself.");
  EXPECT_EQ(stuck.current_status(), ai_status_of("off"));
}

}  // namespace
}  // namespace pebblenook::ai
