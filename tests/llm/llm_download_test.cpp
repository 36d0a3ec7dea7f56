// Turning the feature on: which files are fetched, the engine archive checked and unpacked, and
// how the run ends.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include "core/sha256.h"
#include "llm/engine_archive.h"
#include "llm/engine_fixture.h"
#include "support/http_server.h"

namespace pebblenook::llm::testing {
namespace {

using pebblenook::testing::HttpServer;
using pebblenook::testing::ScriptedResponse;

// With only a name and a content given, an entry is a plain file. The target is read for the two
// kinds of link only, and the content for plain files only.
struct Entry {
  std::string name;
  std::string content;
  enum Kind { file, folder, symlink, hardlink } kind = file;
  std::string target;
};

// A gzip'd tar (or a zip) holding the entries.
std::string make_archive(const std::vector<Entry>& entries, bool zip = false) {
  std::string bytes;
  archive* a = archive_write_new();
  if (zip) {
    archive_write_set_format_zip(a);
  } else {
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_gzip(a);
  }
  // libarchive hands each finished block to the callback, which appends it to bytes through the
  // client pointer. Returning n reports the whole block as taken; a smaller number would make
  // libarchive offer the rest again, and a negative one would be an error.
  archive_write_open(
      a, &bytes, nullptr,
      [](archive*, void* out, const void* data, size_t n) -> la_ssize_t {
        static_cast<std::string*>(out)->append(static_cast<const char*>(data), n);
        return static_cast<la_ssize_t>(n);
      },
      nullptr);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    switch (e.kind) {
      case Entry::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The leading 4 is the set-uid bit. It is there so that a test can see the unpack drop it
        // while keeping the file executable.
        archive_entry_set_perm(entry, 04755);
        // The size goes into the header ahead of the data, and libarchive accepts no more data
        // than was announced, so it must be set before the header is written.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case Entry::folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        archive_entry_set_perm(entry, 0755);
        break;
      case Entry::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.target.c_str());
        break;
      case Entry::hardlink:
        // A hard link is a regular file entry that names another path in place of data; without a
        // size or content, only the target matters.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.target.c_str());
        break;
    }
    archive_write_header(a, entry);
    if (e.kind == Entry::file) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  // Closing writes out the compressed rest and the end of the archive. Before this call bytes is
  // incomplete.
  archive_write_close(a);
  archive_write_free(a);
  return bytes;
}

// The two files differ in size, so a total in a status shows which of them was counted: 1000, 500
// or 1500.
const std::string kModel(1000, 'm');
const std::string kProjector(500, 'p');
const std::string kProgram = "#!/bin/sh\nexit 0\n";

// A local server plays both download sources, and the manifest is built from the very bytes it
// serves, so size and checksum match unless a test interferes. A test first changes files, routes
// or settings, then calls make(), then run(), which needs the engine that make() sets up.
struct DownloadFixture : EngineFixture {
  HttpServer hub;
  std::string archive_bytes;
  int ready_calls = 0;

  explicit DownloadFixture(bool engine_present,
                           std::string archive = make_archive({{"build/bin/llama-server", kProgram}}))
      : EngineFixture(false, engine_present), archive_bytes(std::move(archive)) {
    hub.route("/hub/model.gguf", ScriptedResponse{200, {}, kModel});
    hub.route("/hub/mmproj.gguf", ScriptedResponse{200, {}, kProjector});
    hub.route("/rel/engine.tar.gz", ScriptedResponse{200, {}, archive_bytes});
    settings.manifest = {
        ai::model_file(hub.url("/hub/"), "model.gguf", kModel.size(), to_hex(sha256_digest(kModel))),
        ai::model_file(hub.url("/hub/"), "mmproj.gguf", kProjector.size(), to_hex(sha256_digest(kProjector))),
    };
    // The size and checksum come from archive_bytes, so even an archive that is nonsense passes
    // the download check and its fault shows only at the unpack.
    settings.engine_archive = archive_entry();
  }
  ai::ModelFile archive_entry() const {
    return ai::model_file(hub.url("/rel/"), "engine.tar.gz", archive_bytes.size(),
                          to_hex(sha256_digest(archive_bytes)));
  }
  // The download has ended when this returns, so the tests look at statuses, files and ready_calls
  // straight afterwards without waiting.
  void run() {
    download_llm(*engine, [this] { ++ready_calls; });
  }
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : hub.requests()) out.push_back(r.target);
    return out;
  }
  std::vector<std::string> states() const {
    std::vector<std::string> out;
    for (const auto& s : statuses()) out.push_back(s["state"]);
    return out;
  }
};

// Even with nothing to fetch, the run passes through "downloading", with a total of 0, and calls
// the ready callback once.
TEST(LlmDownload, EverythingInstalledFetchesNothingAndEndsReady) {
  DownloadFixture f(true);
  pebblenook::testing::write_file(f.model_dir / "model.gguf", kModel);
  pebblenook::testing::write_file(f.model_dir / "mmproj.gguf", kProjector);
  f.make();
  f.run();
  EXPECT_TRUE(f.targets().empty());
  EXPECT_EQ(f.states(), (std::vector<std::string>{"downloading", "ready"}));
  EXPECT_EQ(f.statuses()[0]["total"], 0);
  EXPECT_EQ(f.ready_calls, 1);
  EXPECT_FALSE(f.engine->busy.load());
}

// Dropping one letter leaves 499 bytes where the manifest says 500. The total is the full 500 of
// the file to be fetched, without the 1000 of the model already there.
TEST(LlmDownload, OnlyTheFileOfAnotherSizeIsFetched) {
  DownloadFixture f(true);
  pebblenook::testing::write_file(f.model_dir / "model.gguf", kModel);
  pebblenook::testing::write_file(f.model_dir / "mmproj.gguf", kProjector.substr(1));
  f.make();
  f.run();
  EXPECT_EQ(f.targets(), (std::vector<std::string>{"/hub/mmproj.gguf"}));
  EXPECT_EQ(f.statuses()[0]["total"], kProjector.size());
  EXPECT_EQ(f.states().back(), "ready");
}

TEST(LlmDownload, AMissingEngineIsFetchedCheckedAndUnpacked) {
  DownloadFixture f(false);
  f.make();
  f.run();
  // The models come first and the engine last, each requested once.
  EXPECT_EQ(f.targets(), (std::vector<std::string>{"/hub/model.gguf", "/hub/mmproj.gguf", "/rel/engine.tar.gz"}));
  EXPECT_EQ(f.states().back(), "ready") << f.statuses().back().dump();
  EXPECT_EQ(engine_exe_path(f.model_dir), f.model_dir / "runtime" / "build" / "bin" / "llama-server");
  // The archive is removed once it has been unpacked.
  EXPECT_FALSE(fs::exists(f.model_dir / "engine.tar.gz"));
  // Runnable, and nothing more than that.
  auto mode = fs::status(f.model_dir / "runtime" / "build" / "bin" / "llama-server").permissions();
  EXPECT_NE(mode & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(mode & fs::perms::set_uid, fs::perms::none);
}

// The size alone would let this archive through, so only the checksum can tell it from the right
// one. It must lead to a fresh download, not to an unpack or an error.
TEST(LlmDownload, AnArchiveOfTheRightSizeIsCheckedBeforeItIsUnpacked) {
  DownloadFixture f(false);
  pebblenook::testing::write_file(f.model_dir / "model.gguf", kModel);
  pebblenook::testing::write_file(f.model_dir / "mmproj.gguf", kProjector);
  // Same size, other bytes: an engine nobody pinned.
  std::string forged = make_archive({{"llama-server", "#!/bin/sh\necho forged\n"}});
  // Zero bytes are added, or the end is cut off, until the length equals that of the real archive.
  forged.resize(f.archive_bytes.size(), '\0');
  pebblenook::testing::write_file(f.model_dir / "engine.tar.gz", forged);
  f.make();
  f.run();
  EXPECT_EQ(f.targets(), (std::vector<std::string>{"/rel/engine.tar.gz"}));
  EXPECT_EQ(f.states().back(), "ready");
  // The forged archive has llama-server at its top, the real one under build/bin, so the path
  // shows which of them was unpacked.
  EXPECT_EQ(engine_exe_path(f.model_dir), f.model_dir / "runtime" / "build" / "bin" / "llama-server");
}

// The counterpart of the forged archive: when the checksum matches, the file left on disk is used
// and no request is made.
TEST(LlmDownload, AVerifiedArchiveAlreadyThereIsOnlyUnpacked) {
  DownloadFixture f(false);
  pebblenook::testing::write_file(f.model_dir / "model.gguf", kModel);
  pebblenook::testing::write_file(f.model_dir / "mmproj.gguf", kProjector);
  pebblenook::testing::write_file(f.model_dir / "engine.tar.gz", f.archive_bytes);
  f.make();
  f.run();
  EXPECT_TRUE(f.targets().empty());
  EXPECT_EQ(f.states().back(), "ready");
  EXPECT_FALSE(fs::exists(f.model_dir / "engine.tar.gz"));
}

TEST(LlmDownload, RunsThatCannotEndWithAnEngineReportTheError) {
  struct Case {
    const char* what;
    std::string archive;
    bool pinned;
    std::string error;  // "" : the missing-engine text
  };
  // The depth limit lies between the two archives used here: llama-server is found two folders
  // down, in build/bin, but not four down, in a/b/c/d. The 300 letters pass size and checksum, and
  // then fail as an archive.
  const Case cases[] = {
      {"no archive in this build", "", false, ""},
      {"too deep", make_archive({{"a/b/c/d/llama-server", kProgram}}), true,
       "The engine archive didn't contain llama-server."},
      {"not an archive", std::string(300, 'x'), true, "Couldn't unpack the engine: "},
  };
  for (const auto& c : cases) {
    DownloadFixture f(false, c.archive);
    // This has to happen before make(), like every other change of the settings.
    if (!c.pinned) f.settings.engine_archive = std::nullopt;
    f.make();
    f.run();
    auto last = f.statuses().back();
    EXPECT_EQ(last["state"], "error") << c.what;
    std::string error = last["error"];
    if (c.error.empty())
      EXPECT_EQ(error, engine_missing_text(f.model_dir)) << c.what;
    else
      EXPECT_TRUE(error.starts_with(c.error)) << c.what << ": " << error;
    // A run that ends in an error must not report the feature as ready.
    EXPECT_EQ(f.ready_calls, 0) << c.what;
    // The model files stay for the next try.
    EXPECT_TRUE(fs::exists(f.model_dir / "model.gguf")) << c.what;
  }
}

TEST(LlmDownload, TheUnpackWritesOnlyPlainFilesAndFoldersInsideItsFolder) {
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    bool zip = false;
  };
  // Each entry either climbs out of the folder, names an absolute path, or is a link to a file
  // elsewhere. One such entry fails the whole unpack, and the zip case shows that the rule does
  // not depend on the format.
  const Case cases[] = {
      {"parent", {{"../outside", "x"}}},
      {"nested parent", {{"bin/../../outside", "x"}}},
      {"zip parent", {{"../outside", "x"}}, true},
      {"absolute", {{"/tmp/pebblenook-absolute-entry", "x"}}},
      {"symbolic link", {{"bin", "", Entry::folder}, {"bin/llama-server", "", Entry::symlink, "/bin/sh"}}},
      {"hard link", {{"bin/real", "x"}, {"bin/llama-server", "", Entry::hardlink, "/etc/passwd"}}},
  };
  for (const auto& c : cases) {
    pebblenook::testing::TempDir dir;
    fs::path archive = dir.path() / "engine.archive";
    pebblenook::testing::write_file(archive, make_archive(c.entries, c.zip));
    // The folder lies two levels down so that an escape would still land inside the temporary
    // folder. From a/runtime, both ../outside and bin/../../outside lead to a/outside; the check
    // one level higher covers a climb that goes further.
    fs::path into = dir.path() / "a" / "runtime";
    fs::create_directories(into);
    auto unpacked = unpack_engine_archive(archive, into);
    ASSERT_FALSE(unpacked) << c.what;
    EXPECT_TRUE(unpacked.error().starts_with("Couldn't unpack the engine: ")) << c.what;
    EXPECT_FALSE(fs::exists(dir.path() / "a" / "outside")) << c.what;
    EXPECT_FALSE(fs::exists(dir.path() / "outside")) << c.what;
    EXPECT_FALSE(fs::exists("/tmp/pebblenook-absolute-entry")) << c.what;
    // symlink_status looks at the link itself. Following it would miss a link whose target does
    // not exist.
    EXPECT_FALSE(fs::exists(fs::symlink_status(into / "bin" / "llama-server"))) << c.what;
  }
  // The same unpack of a plain zip works.
  pebblenook::testing::TempDir dir;
  pebblenook::testing::write_file(dir.path() / "e.zip", make_archive({{"x/llama-server", kProgram}}, true));
  // Unlike the folder in the loop, "out" does not exist beforehand; the unpack creates it.
  ASSERT_TRUE(unpack_engine_archive(dir.path() / "e.zip", dir.path() / "out"));
  EXPECT_EQ(pebblenook::testing::read_file(dir.path() / "out" / "x" / "llama-server"), kProgram);
}

// Turns the feature off at the moment the download has finished and the unpack begins.
class CancellingShell : public pebblenook::testing::FakeShell {
 public:
  // Set only after the engine exists, because the engine needs the shell first. Until then the
  // shell just records events.
  std::atomic<bool>* cancel = nullptr;
  void emit(const std::string& event, const nlohmann::ordered_json& payload) override {
    FakeShell::emit(event, payload);
    // With the models and a verified archive on disk there is nothing to fetch, so after the
    // "downloading" status only the check and the unpack remain, and the flag is already set when
    // they begin.
    if (cancel && payload["state"] == "downloading") cancel->store(true);
  }
};

TEST(LlmDownload, TurnedOffDuringTheUnpackEndsOffNotReady) {
  DownloadFixture f(false);
  pebblenook::testing::write_file(f.model_dir / "model.gguf", kModel);
  pebblenook::testing::write_file(f.model_dir / "mmproj.gguf", kProjector);
  pebblenook::testing::write_file(f.model_dir / "engine.tar.gz", f.archive_bytes);
  CancellingShell shell;
  // Built by hand instead of with make(), so that it reports to the cancelling shell. It is
  // declared after the shell and therefore destroyed before it, while its reference is still good.
  LocalEngine engine(shell, f.data.str(), "", f.settings);
  shell.cancel = &engine.cancel;
  download_llm(engine, [&] { ++f.ready_calls; });
  auto events = shell.events_named("llm-status");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().payload["state"], "off");
  EXPECT_EQ(f.ready_calls, 0);
  // The cancelled run leaves no engine to be found, so the feature cannot look installed after it
  // was turned off.
  EXPECT_FALSE(engine_exe_path(f.model_dir));
}

TEST(LlmDownload, TwoEnablesInQuickSuccessionStartOneDownload) {
  DownloadFixture f(true);
  ScriptedResponse stall{200, {}, kModel};
  // The server sends 10 of the 1000 bytes and then holds the connection open, so the first
  // download is still under way when the second enable arrives.
  stall.send_only = 10;
  stall.stall = true;
  f.hub.route("/hub/model.gguf", stall);
  auto& engine = f.make();
  engine.enable([] {});
  engine.enable([] {});
  ASSERT_TRUE(eventually([&] { return f.hub.request_count() == 1; }));
  // A second download that should not exist gives no event to wait for, so the test allows it 50
  // ms to send its request.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(f.hub.request_count(), 1u);
  ASSERT_TRUE(engine.disable());
  // The download runs in the background and ends some time after disable() has returned. Only when
  // busy is clear is the last status final.
  ASSERT_TRUE(eventually([&] { return !engine.busy.load(); }));
  EXPECT_EQ(f.states().back(), "off");
  // The count is still one after the end: the second model file was not requested once the feature
  // was off.
  EXPECT_EQ(f.hub.request_count(), 1u);
}

}  // namespace
}  // namespace pebblenook::llm::testing
