// Search by meaning from end to end with a fixture model: turned on through ai_enable against a
// loopback model hub, the items get vectors, list_items with words takes the fused form, related
// items come from the vectors, and a switch of library during the run is followed.
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "ai/embedding_model.h"
#include "ai/semantic_search.h"
#include "app/jobs/semantic_index_job.h"
#include "core/sha256.h"
#include "search/semantic.h"
#include "support/command_call.h"
#include "support/fixture_models.h"
#include "support/http_server.h"
#include "support/test_app.h"

namespace pebblenook {
namespace {

using namespace std::chrono_literals;
using testing::call_command;
namespace fs = std::filesystem;

// Holds the first embedding of the index job until the test lets it go.
class Gate {
 public:
  // Must come before the job starts; a gate that is not armed lets each embedding through at once.
  void arm() {
    std::lock_guard l(mu_);
    armed_ = true;
  }
  // Returns at once unless armed. Otherwise it reports that it is held and sleeps until open()
  // clears armed_; the wait releases the mutex, so open() can get in.
  void pass_through() {
    std::unique_lock l(mu_);
    if (!armed_) return;
    waiting_ = true;
    cv_.notify_all();
    cv_.wait(l, [&] { return !armed_; });
  }
  // Gives up after 20 seconds and returns false, so a job that never starts fails the test instead
  // of hanging it. waiting_ is never reset, so one Gate can prove one hold.
  bool wait_until_held() {
    std::unique_lock l(mu_);
    return cv_.wait_for(l, 20s, [&] { return waiting_; });
  }
  // Clearing armed_ also lets all later embeddings pass, so only the start of the run is held.
  // Calling it on an open gate does no harm.
  void open() {
    std::lock_guard l(mu_);
    armed_ = false;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool armed_ = false, waiting_ = false;
};

// Passes the gate before each embedding and then leaves the work to the real model. It keeps a
// reference to the gate, which must outlive any use of the model.
class GatedModel : public ai::TextEmbedder {
 public:
  GatedModel(std::unique_ptr<ai::EmbeddingModel> model, Gate& gate) : model_(std::move(model)), gate_(gate) {}
  Result<std::vector<float>> embed(std::string_view text) override {
    gate_.pass_through();
    return model_->embed(text);
  }

 private:
  std::unique_ptr<ai::EmbeddingModel> model_;
  Gate& gate_;
};

struct SearchByMeaning : ::testing::Test {
  // Declared before t and so destroyed after it: the server is still there while the app is taken
  // down.
  testing::HttpServer hub;
  testing::TestApp t;
  Gate gate;

  void SetUp() override {
    ai::EmbeddingModelSource source;
    // Any files the source lists by default are dropped, so that only the three fixture files
    // below are asked for.
    source.manifest.clear();
    const fs::path model = testing::fixture_models().model;
    for (const char* name : {"model_q4.onnx", "model_q4.onnx_data", "tokenizer.json"}) {
      std::string bytes = testing::read_file(model / name);
      hub.route(std::string("/hub/") + name, testing::ScriptedResponse{200, {}, bytes});
      // Size and digest are computed from the very bytes the hub serves, so the manifest matches
      // the download whatever the fixture contains.
      source.manifest.push_back(
          ai::model_file(hub.origin() + "/hub/", name, bytes.size(), to_hex(sha256_digest(bytes))));
    }
    source.runtime_library = testing::onnxruntime_library();
    // Loads from the folder the app reports for its model and wraps the result in a GatedModel,
    // which is how the tests get hold of the index job's embeddings.
    source.loader = [this]() -> Result<std::unique_ptr<ai::TextEmbedder>> {
      auto dir = t.app.ai->model_dir();
      auto loaded = ai::EmbeddingModel::load(*dir, testing::onnxruntime_library());
      if (!loaded) return Error{loaded.error()};
      return std::unique_ptr<ai::TextEmbedder>(new GatedModel(std::move(*loaded), gate));
    };
    // Replaced before the query embedder is made from it below; made earlier, the embedder would
    // keep the former object and searches would not see this model.
    t.app.ai = std::make_shared<ai::SemanticSearch>(t.files.data(), "", source);
    t.jobs.install(JobId::SemanticIndex, semantic_index_job);
    install_query_embedder(std::make_shared<ai::SlotQueryEmbedder>(t.app.ai));
  }
  void TearDown() override {
    // The order matters: a job still held at the gate would keep wait_idle from returning. The
    // query embedder is installed outside the fixture, so it is removed for the tests that follow.
    gate.open();
    t.jobs.wait_idle();
    install_query_embedder(nullptr);
  }

  std::string add(const std::string& title) {
    ItemFile item;
    item.kind = "note";
    item.title = title;
    return t.add_item(item);
  }
  // Polls 5000 times with 4 ms between, about 20 seconds at least. "ready" alone is not enough,
  // because the job may still be running; an error ends the wait early.
  bool wait_for_ready() {
    for (int i = 0; i < 5000; ++i) {
      auto s = t.app.ai->status.last();
      if (s && s->state == "ready" && !t.jobs.running(JobId::SemanticIndex)) return true;
      if (s && s->state == "error") return false;
      std::this_thread::sleep_for(4ms);
    }
    return false;
  }
  // Sends a filter in which only the query is set and returns the titles in the order of the
  // answer, so callers can check ranking.
  std::vector<std::string> listed(const std::string& query) {
    auto answer = call_command(t.app, "list_items",
                               {{"filter",
                                 {{"query", query},
                                  {"kind", ""},
                                  {"tag", ""},
                                  {"color", ""},
                                  {"favorite", false},
                                  {"sort", ""},
                                  {"broken", false},
                                  {"status", ""},
                                  {"space", ""},
                                  {"when", ""},
                                  {"tz", 0}}},
                                {"offset", 0},
                                {"limit", 50}});
    EXPECT_TRUE(answer) << (answer ? "" : answer.error());
    std::vector<std::string> titles;
    if (answer)
      for (const auto& item : *answer) titles.push_back(item["title"]);
    return titles;
  }
};

TEST_F(SearchByMeaning, ItemsGetVectorsAndSearchFindsByMeaning) {
  add("hello world");
  add("yellow cord");
  std::string far = add("café fa ca");
  // Asked before ai_enable, so this is the plain word search that the fused result is compared
  // with later.
  EXPECT_EQ(listed("hello"), std::vector<std::string>{"hello world"});  // words only, before
  EXPECT_EQ((*call_command(t.app, "ai_status"))["state"], "off");

  ASSERT_EQ(*call_command(t.app, "ai_enable"), nullptr);
  ASSERT_TRUE(wait_for_ready()) << t.app.ai->current_status().error;
  EXPECT_EQ(*call_command(t.app, "ai_status"), ai::ai_status_json(ai::ai_status_of("ready", 3, 3)));
  // For a blob, SQLite's length() counts bytes, so this checks that each of the three items has a
  // vector of the expected size, not just a row.
  EXPECT_EQ(*t.state.lock()->db.query_int("SELECT count(*) FROM vectors WHERE length(v) = 64"), 3);

  // The fused form: the item that shares the word ranks first, one found only by meaning follows.
  auto titles = listed("hello");
  // The number of further hits depends on the model, so the test fixes the first place and the
  // presence of "yellow cord" but not the whole list.
  ASSERT_GE(titles.size(), 2u);
  EXPECT_EQ(titles[0], "hello world");
  EXPECT_NE(std::find(titles.begin(), titles.end(), "yellow cord"), titles.end());

  // Related items come from the vectors: no word is shared.
  auto related = call_command(t.app, "related", {{"id", far}});
  ASSERT_TRUE(related) << related.error();
  EXPECT_FALSE(related->empty());

  // Turned off: the model goes, search is by words again.
  ASSERT_EQ(*call_command(t.app, "ai_disable"), nullptr);
  EXPECT_FALSE(t.app.ai->model_ready());
  // The vectors played a part a moment ago; with the model gone, the same query must give exactly
  // the first answer again.
  EXPECT_EQ(listed("hello"), std::vector<std::string>{"hello world"});
}

TEST_F(SearchByMeaning, ALibrarySwitchDuringTheRunGoesOnWithTheNewLibrary) {
  add("hello world");
  add("yellow cord");
  testing::TestLibrary other;
  for (const char* id : {"20240101-000000-a", "20240101-000000-b"})
    testing::write_item(other.items(), id, std::string("title: other ") + id);
  // Armed before ai_enable, since the job could otherwise finish the first library before the
  // switch.
  gate.arm();
  ASSERT_EQ(*call_command(t.app, "ai_enable"), nullptr);
  ASSERT_TRUE(gate.wait_until_held());  // the job embeds the first item of the first library
  t.shell.queue_dialog_answer(other.root());
  ASSERT_TRUE(call_command(t.app, "pick_library_dir"));
  // This returns while the embedding is still held, so the switch must not need the job to finish
  // first.
  auto switched = call_command(t.app, "set_library_dir", {{"dir", other.root()}});
  ASSERT_TRUE(switched) << switched.error();
  gate.open();
  ASSERT_TRUE(wait_for_ready());
  // Both libraries hold two items, so the numbers alone do not tell them apart; the root compared
  // below shows which library is open.
  EXPECT_EQ(t.app.ai->current_status(), ai::ai_status_of("ready", 2, 2));
  auto library = t.state.lock();
  EXPECT_EQ(library->root, other.root());
  EXPECT_EQ(*library->db.query_int("SELECT count(*) FROM vectors"), 2);
}

}  // namespace
}  // namespace pebblenook
