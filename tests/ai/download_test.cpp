// The download loop against a loopback server: what ends up on disk, the error each failure
// reads as, and the progress reports.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "ai/file_download.h"
#include "ai/model_files.h"
#include "core/files.h"
#include "core/sha256.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace pebblenook::ai {
namespace {

using testing::HttpServer;
using testing::ScriptedResponse;
using testing::TempDir;
namespace fs = std::filesystem;

// Drives download_manifest and download_file with scripted responses, then compares the returned
// error text and the contents of a temporary folder. Bodies are computed from byte positions, and
// an entry's size and digest come from the body a test wants, so a case provokes a failure by
// routing something else. DownloadLoop runs one set of checks over a table of such routes, while
// the tests after it take up time limits, refused connections, folder syncing and manifests of two
// files. The last ones check the helpers that build entries and judge files already on disk.
// Routes have to be in place before the download call, since the request goes out inside it.
std::string body_of(size_t n, char seed = 'a') {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + (i * 7 + i / 251) % 26);
  return s;
}

// Two pieces hold 131,072 bytes, so this body needs a third, partly filled one of 18,928 bytes.
const std::string kBody = body_of(150'000);  // more than two 64 KiB pieces

// Size and digest describe the body passed in, whatever the route serves. A case gets a mismatch
// by routing different bytes while the entry still describes kBody.
ModelFile entry_for(const HttpServer& server, const std::string& path, const std::string& body) {
  return model_file(server.origin(), path, body.size(), to_hex(sha256_digest(body)));
}

struct Case {
  const char* name;
  // Called before the download starts. Leaving it empty is a case too: with no route for the path,
  // the test expects a 404.
  std::function<void(HttpServer&)> serve;  // routes "/model.bin"
  std::string error;                       // "" for success; else the start of the error text
  // A case that sets this has to send some body bytes, because the cancelling thread waits for the
  // first progress report before it does anything.
  bool cancel_after_first_bytes = false;
};

class DownloadLoop : public ::testing::TestWithParam<Case> {};

// Runs one manifest entry through the real download and splits on the case's error text: an empty
// one demands the full body on disk, any other demands that no file was left under the final name.
TEST_P(DownloadLoop, EndsAsExpectedAndLeavesNoPartFile) {
  const Case& c = GetParam();
  HttpServer server;
  c.serve(server);
  TempDir dir;
  std::atomic<bool> cancel{false};
  std::vector<std::pair<uint64_t, uint64_t>> reports;
  web::StreamLimits limits;
  limits.body = std::chrono::seconds(60);  // a stall that is not cancelled fails, it does not hang

  // Cancelled from another thread while the transfer waits for bytes that never come.
  std::atomic<bool> got_bytes{false};
  std::thread canceller;
  if (c.cancel_after_first_bytes)
    canceller = std::thread([&] {
      while (!got_bytes) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // The pause lets the transfer use up the bytes it was sent and settle into waiting, so the
      // cancel has to interrupt a stalled read rather than land between two reads.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      cancel = true;
    });

  auto entry = entry_for(server, "/model.bin", kBody);
  Status outcome = download_manifest(limits, dir.path(), {entry}, cancel, [&](uint64_t done, uint64_t total) {
    reports.emplace_back(done, total);
    got_bytes = true;
  });
  // Joined before the first assertion: a fatal one returns from the test, and destroying a thread
  // that is still joinable ends the whole process. The thread also uses locals by reference.
  if (canceller.joinable()) canceller.join();

  // Checked ahead of the branch because it holds for success and failure alike.
  EXPECT_FALSE(fs::exists(dir / "model.bin.part"));
  if (c.error.empty()) {
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(testing::read_file(dir / "model.bin"), kBody);
    ASSERT_FALSE(reports.empty());
    // The last report must be complete, here 150,000 of 150,000. The strict comparison below also
    // rules out sending that final count twice.
    EXPECT_EQ(reports.back(), std::make_pair(uint64_t{kBody.size()}, uint64_t{kBody.size()}));
    for (size_t i = 1; i < reports.size(); ++i) EXPECT_LT(reports[i - 1].first, reports[i].first);
  } else {
    ASSERT_FALSE(outcome);
    // Only a prefix is compared, so a case can leave out wording that comes from the HTTP library.
    // substr shortens to what is there, so a shorter error fails the comparison instead of
    // throwing.
    EXPECT_EQ(outcome.error().substr(0, c.error.size()), c.error) << outcome.error();
    EXPECT_FALSE(fs::exists(dir / "model.bin"));
  }
}

// Builds a chain that is one redirect longer than hops, as /model.bin itself redirects to /hop0.
// With hops = 9 the path runs through /hop0 to /hop8 and on to /final: ten redirects, the most
// that is accepted. With hops = 10 it is eleven. At least one hop is needed, or /hop0 has no
// route.
void redirects(HttpServer& server, int hops) {
  for (int i = 0; i < hops; ++i)
    server.route("/hop" + std::to_string(i),
                 ScriptedResponse{302, {{"Location", i + 1 == hops ? "/final" : "/hop" + std::to_string(i + 1)}}, ""});
  server.route("/model.bin", ScriptedResponse{302, {{"Location", "/hop0"}}, ""});
  server.route("/final", ScriptedResponse{200, {}, kBody});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadLoop,
    ::testing::Values(
        Case{"exact_file",
             [](HttpServer& s) {
               s.route("/model.bin", ScriptedResponse{200, {}, kBody});
             },
             ""},
        Case{"chunked_body",
             [](HttpServer& s) {
               // A chunked response doesn't announce its length in the head, so the expected size
               // has to come from the manifest entry.
               s.route("/model.bin", ScriptedResponse{200, {}, kBody, true});
             },
             ""},
        Case{"ten_redirects", [](HttpServer& s) { redirects(s, 9); }, ""},
        Case{"not_found", [](HttpServer&) {},
             "The download didn't start (The requested URL returned error: 404). Check your connection and try "
             "again."},
        Case{"eleven_redirects", [](HttpServer& s) { redirects(s, 10); }, "The download didn't start (Maximum (10)"},
        Case{"one_byte_short",
             [](HttpServer& s) {
               // The response is complete in itself, 149,999 bytes long, so the transfer ends
               // normally and the shortfall shows up only when the file is checked.
               s.route("/model.bin", ScriptedResponse{200, {}, kBody.substr(1)});
             },
             "The downloaded file didn't match its fingerprint, so it was thrown away. Try again."},
        Case{"same_size_other_bytes",
             [](HttpServer& s) {
               // Seed 'b' moves each byte up by one while the length stays 150,000, so only the
               // digest can tell the two bodies apart.
               s.route("/model.bin", ScriptedResponse{200, {}, body_of(kBody.size(), 'b')});
             },
             "The downloaded file didn't match its fingerprint, so it was thrown away. Try again."},
        Case{"one_byte_long",
             [](HttpServer& s) {
               // At 150,001 bytes the size limit is passed, which has its own text and must not
               // read as a fingerprint mismatch.
               s.route("/model.bin", ScriptedResponse{200, {}, kBody + "x"});
             },
             "The download was bigger than expected, so it was thrown away."},
        Case{"connection_cut",
             [](HttpServer& s) {
               ScriptedResponse r{200, {}, kBody};
               // The cut comes after more than one 64 KiB piece (65,536 bytes), so data has
               // already arrived by then and the check for a left-over part file means something.
               r.send_only = 70'000;
               s.route("/model.bin", r);
             },
             "The connection to the server was cut off. Try again."},
        Case{"stalled_body_cancelled",
             [](HttpServer& s) {
               ScriptedResponse r{200, {}, kBody};
               // Enough to cause the progress report the cancelling thread waits for; the stall
               // then keeps the rest from coming.
               r.send_only = 1'000;
               r.stall = true;
               s.route("/model.bin", r);
             },
             "cancelled", true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The response head and the body each have their own limit.
TEST(DownloadLimits, HeadAndBodyTimeOutWithTheirOwnTexts) {
  HttpServer server;
  ScriptedResponse silent;
  silent.stall = true;
  server.route("/silent", silent);
  ScriptedResponse stalled{200, {}, kBody};
  // A few body bytes get through, so the head has arrived in time and only the body limit can run
  // out.
  stalled.send_only = 10;
  stalled.stall = true;
  server.route("/stalled", stalled);
  TempDir dir;
  std::atomic<bool> cancel{false};
  web::StreamLimits limits;
  // Both limits have the same length, so the error text alone shows which of them ended the
  // transfer.
  limits.head = std::chrono::milliseconds(300);
  limits.body = std::chrono::milliseconds(300);

  // The fingerprint "x" matches nothing, which doesn't matter here: the transfer is expected to
  // fail before there is a whole file to check.
  auto head = download_file({server.url("/silent"), dir / "a", kBody.size(), "x"}, limits, cancel, nullptr);
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error(), "The server took too long to answer. Check your connection and try again.");
  auto body = download_file({server.url("/stalled"), dir / "b", kBody.size(), "x"}, limits, cancel, nullptr);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error(), "The download stopped (the body did not arrive within 300 ms). Try again.");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A refused connection reads as a sentence of its own, not as the HTTP client's English.
TEST(DownloadFile, ARefusedConnectionReadsAsItsOwnSentence) {
  std::string url;
  {
    HttpServer closed;  // its port is free again once it is gone: nothing listens there
    // The URL is taken while the server still exists and outlives it, because the string is
    // declared outside the block.
    url = closed.url("/model.bin");
  }
  TempDir dir;
  std::atomic<bool> cancel{false};
  auto refused = download_file({url, dir / "m", kBody.size(), "x"}, web::StreamLimits{}, cancel, nullptr);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The server refused the connection or couldn't be reached. Try again later.");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Kept at namespace scope because the hook is a plain function and can't capture a test's local.
// The test resets it before use.
std::atomic<int> folder_syncs{0};
// Returns 0 for each step, so it only observes: the download running under it is expected to
// succeed.
int count_folder_syncs(FileStep step) {
  if (step == FileStep::sync_folder) ++folder_syncs;
  return 0;
}

// A finished file is never asked for again, so its name must outlive a power cut as its bytes do.
TEST(DownloadFile, TheFolderIsSyncedOnceTheFileHasItsName) {
  HttpServer server;
  server.route("/model.bin", ScriptedResponse{200, {}, kBody});
  TempDir dir;
  std::atomic<bool> cancel{false};
  folder_syncs = 0;
  set_file_fault_hook(count_folder_syncs);
  auto done = download_file({server.url("/model.bin"), dir / "model.bin", kBody.size(), to_hex(sha256_digest(kBody))},
                            {}, cancel, nullptr);
  // Removed before the assertions, since a fatal one would leave the test early with the hook
  // still installed for the tests that follow.
  set_file_fault_hook(nullptr);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(folder_syncs.load(), 1);
}

TEST(DownloadManifest, FetchesInOrderReportsEachFileEndAndKeepsEarlierFilesOnFailure) {
  HttpServer server;
  std::string small = body_of(120, 'k');
  server.route("/onnx/a.onnx", ScriptedResponse{200, {}, small});
  server.route("/b.json", ScriptedResponse{200, {}, kBody});
  TempDir dir;
  testing::write_file(dir / "b.json", "old");  // a file of the wrong size is replaced
  std::atomic<bool> cancel{false};
  std::vector<uint64_t> done;
  auto manifest = std::vector<ModelFile>{entry_for(server, "/onnx/a.onnx", small), entry_for(server, "/b.json", kBody)};
  EXPECT_EQ(manifest[0].file_name, "a.onnx");
  EXPECT_EQ(missing_model_files(manifest, dir.path()).size(), 2u);

  auto ok = download_manifest({}, dir.path(), manifest, cancel, [&](uint64_t d, uint64_t total) {
    // The total covers the whole manifest, 120 + 150,000 = 150,120, and stays the same in each
    // report while the done count runs on across files.
    EXPECT_EQ(total, small.size() + kBody.size());
    done.push_back(d);
  });
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(testing::read_file(dir / "a.onnx"), small);  // stored flat
  EXPECT_EQ(testing::read_file(dir / "b.json"), kBody);
  ASSERT_GE(done.size(), 2u);
  EXPECT_EQ(done.front(), small.size());  // a file's end is always reported
  EXPECT_EQ(done.back(), small.size() + kBody.size());
  EXPECT_TRUE(missing_model_files(manifest, dir.path()).empty());

  // The second file fails: the first stays, the old second file is not touched.
  fs::remove(dir / "a.onnx");
  testing::write_file(dir / "b.json", "old");
  server.route("/b.json", ScriptedResponse{500, {}, ""});
  auto failed = download_manifest({}, dir.path(), manifest, cancel, nullptr);
  ASSERT_FALSE(failed);
  EXPECT_EQ(testing::read_file(dir / "a.onnx"), small);
  EXPECT_EQ(testing::read_file(dir / "b.json"), "old");
  EXPECT_FALSE(fs::exists(dir / "b.json.part"));
}

TEST(DownloadManifest, CancelledBeforeStartMakesNoRequest) {
  HttpServer server;
  server.route("/x", ScriptedResponse{200, {}, "abc"});
  TempDir dir;
  std::atomic<bool> cancel{true};
  auto out = download_manifest({}, dir.path(), {model_file(server.origin(), "/x", 3, "")}, cancel, nullptr);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "cancelled");
  // No request at all shows that the flag is looked at before the first connection, not just while
  // bytes arrive.
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(ModelFiles, PresenceLooksAtSizesAndIntegrityAtBytes) {
  TempDir dir;
  std::string bytes = "hello";
  ModelFile e = model_file("https://hub.example/", "x/y/w.bin", bytes.size(), to_hex(sha256_digest(bytes)));
  EXPECT_EQ(e.url, "https://hub.example/x/y/w.bin");
  EXPECT_EQ(e.file_name, "w.bin");
  EXPECT_FALSE(model_file_intact(e, dir.path()));
  // Five bytes like "hello" but with another digest: present by size, yet not intact. "hello!"
  // further down has six bytes and so counts as missing.
  testing::write_file(dir / "w.bin", "jello");
  EXPECT_TRUE(missing_model_files({e}, dir.path()).empty());  // right size counts as present
  EXPECT_FALSE(model_file_intact(e, dir.path()));
  testing::write_file(dir / "w.bin", "hello");
  EXPECT_TRUE(model_file_intact(e, dir.path()));
  testing::write_file(dir / "w.bin", "hello!");
  EXPECT_EQ(missing_model_files({e}, dir.path()).size(), 1u);
}

TEST(ModelFiles, EmbeddingManifestIsFlatAndSumsToTheModelSize) {
  auto m = embedding_model_manifest("http://127.0.0.1:9");
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].url,
            "http://127.0.0.1:9/onnx-community/embeddinggemma-300m-ONNX/resolve/"
            "5090578d9565bb06545b4552f76e6bc2c93e4a66/onnx/model_q4.onnx");
  EXPECT_EQ(m[0].file_name, "model_q4.onnx");
  EXPECT_EQ(m[1].file_name, "model_q4.onnx_data");
  EXPECT_EQ(m[2].file_name, "tokenizer.json");
  // Ties the constant to the manifest, so changing a file's size in one place without the other
  // fails here.
  EXPECT_EQ(m[0].size + m[1].size + m[2].size, kEmbeddingModelSize);
}

}  // namespace
}  // namespace pebblenook::ai
