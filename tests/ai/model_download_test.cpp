// Turning search by meaning on: which model files are fetched, the "ai-status" statuses in order,
// and how the download ends (index job, "off" or "error").
#include <gtest/gtest.h>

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

// Runs download_embedding_model against a local hub with three small files, then reads the model
// folder, the events a FakeShell recorded and the number of index job starts. Fixture sets up the
// manifest and working routes; a test changes a route, a file or the cancel flag and calls run,
// more than once if needed. The sizes 300, 500 and 200 add up to 1000 and give the running totals
// 300, 800 and 1000, so a status shows which file has just ended.
const std::string kModel(300, 'm'), kData(500, 'd'), kTokenizer(200, 't');

struct Fixture {
  HttpServer hub;
  testing::TempDir data;
  testing::FakeShell shell;
  // Declared after hub and data, so it is destroyed before them and its data folder exists for as
  // long as it does.
  std::unique_ptr<SemanticSearch> ai;
  int index_starts = 0;

  Fixture() {
    std::string base = hub.origin() + "/repo/";
    EmbeddingModelSource source;
    source.manifest = {model_file(base, "onnx/model_q4.onnx", kModel.size(), to_hex(sha256_digest(kModel))),
                       model_file(base, "onnx/model_q4.onnx_data", kData.size(), to_hex(sha256_digest(kData))),
                       model_file(base, "tokenizer.json", kTokenizer.size(), to_hex(sha256_digest(kTokenizer)))};
    ai = std::make_unique<SemanticSearch>(data.str(), "", source);
    hub.route("/repo/onnx/model_q4.onnx", ScriptedResponse{200, {}, kModel});
    hub.route("/repo/onnx/model_q4.onnx_data", ScriptedResponse{200, {}, kData});
    hub.route("/repo/tokenizer.json", ScriptedResponse{200, {}, kTokenizer});
  }
  fs::path dir() const { return *ai->model_dir(); }
  void run() {
    // Set here as the state before a download; the tests then expect it to be cleared after
    // success and after failure.
    ai->busy = true;
    download_embedding_model(*ai, shell, [&] { ++index_starts; });
  }
  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    for (const auto& e : shell.events_named("ai-status")) out.push_back(e.payload.dump());
    return out;
  }
};

// Builds the expected text with the program's own serializer, so comparing it with statuses()
// covers the whole payload, including the key order and spacing that dump() produces.
std::string status(const char* state, uint64_t done = 0, uint64_t total = 0, const std::string& error = "") {
  return serialize_ai_status(ai_status_of(state, done, total, error));
}

TEST(ModelDownload, FetchesTheFilesFlatReportsInOrderThenStartsTheIndexJob) {
  Fixture f;
  f.run();
  EXPECT_EQ(testing::read_file(f.dir() / "model_q4.onnx"), kModel);
  EXPECT_EQ(testing::read_file(f.dir() / "model_q4.onnx_data"), kData);
  EXPECT_EQ(testing::read_file(f.dir() / "tokenizer.json"), kTokenizer);
  EXPECT_TRUE(f.ai->model_ready());
  EXPECT_EQ(f.index_starts, 1);
  EXPECT_FALSE(f.ai->busy);
  // total under 200 bytes: a status after every read; each file's end is reported.
  auto s = f.statuses();
  ASSERT_GE(s.size(), 4u);
  EXPECT_EQ(s.front(), status("downloading", 0, 1000));
  // Searched for rather than read at a fixed index, because other reports may lie between the ends
  // of two files.
  EXPECT_NE(std::find(s.begin(), s.end(), status("downloading", 300, 1000)), s.end());
  EXPECT_NE(std::find(s.begin(), s.end(), status("downloading", 800, 1000)), s.end());
  EXPECT_EQ(s.back(), status("downloading", 1000, 1000));
  EXPECT_EQ(serialize_ai_status(*f.ai->status.last()), s.back());
}

TEST(ModelDownload, PresentFilesAreCheckedByTheirBytesSoTryAgainRepairsThem) {
  Fixture f;
  fs::create_directories(f.dir());
  testing::write_file(f.dir() / "model_q4.onnx", kModel);
  testing::write_file(f.dir() / "model_q4.onnx_data", std::string(kData.size(), 'x'));  // right size, wrong bytes
  testing::write_file(f.dir() / "tokenizer.json", kTokenizer);
  f.run();
  EXPECT_EQ(f.hub.request_count(), 1u);
  EXPECT_EQ(f.hub.requests()[0].target, "/repo/onnx/model_q4.onnx_data");
  EXPECT_EQ(testing::read_file(f.dir() / "model_q4.onnx_data"), kData);
  // The total counts only what has to be fetched: 500 for the damaged file, not 1000 for the whole
  // model.
  EXPECT_EQ(f.statuses().front(), status("downloading", 0, 500));

  // Everything intact: one status with nothing to fetch, no request, the index job starts.
  f.shell.clear_events();
  f.run();
  // The count runs on from the first run, so a value still at 1 means this run sent nothing.
  EXPECT_EQ(f.hub.request_count(), 1u);
  EXPECT_EQ(f.statuses(), std::vector<std::string>{status("downloading", 0, 0)});
  EXPECT_EQ(f.index_starts, 2);
}

TEST(ModelDownload, FailureAndCancelEndInErrorOrOff) {
  Fixture f;
  // Replaces the route of the last file in the manifest, so the first two are complete by the time
  // the failure comes.
  f.hub.route("/repo/tokenizer.json", ScriptedResponse{503, {}, ""});
  f.run();
  EXPECT_EQ(f.statuses().back(),
            status("error", 0, 0,
                   "The download didn't start (The requested URL returned error: 503). Check your connection and try "
                   "again."));
  EXPECT_EQ(f.index_starts, 0);
  EXPECT_FALSE(f.ai->busy);
  EXPECT_FALSE(fs::exists(f.dir() / "tokenizer.json.part"));
  EXPECT_TRUE(fs::exists(f.dir() / "model_q4.onnx"));  // completed files stay

  f.shell.clear_events();
  // Set before the run, which must not clear it on the way in. The tokenizer route still answers
  // 503, so an ignored cancel would end in "error" instead of "off".
  f.ai->cancel = true;
  f.run();
  EXPECT_EQ(f.statuses().back(), status("off"));
  EXPECT_EQ(f.index_starts, 0);

  // The data folder cannot hold the model folder: its error text.
  testing::TempDir other;
  // A plain file takes the name of a folder on the model folder's path, so creating that folder
  // fails with the system's error 20, ENOTDIR on Linux.
  testing::write_file(other / "models", "a file where a folder belongs");
  SemanticSearch blocked(other.str(), "", f.ai->source());
  testing::FakeShell shell;
  download_embedding_model(blocked, shell, [] {});
  auto last = shell.events_named("ai-status").back().payload;
  EXPECT_EQ(last["state"], "error");
  EXPECT_EQ(last["error"], "Not a directory (os error 20)");
}

}  // namespace
}  // namespace pebblenook::ai
