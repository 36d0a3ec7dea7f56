// Model files are used only once their bytes were found whole, and a file found whole is not read
// again until it changes.
#include "ai/verified_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "ai/semantic_search.h"
#include "core/sha256.h"
#include "support/fixture_models.h"
#include "support/temp_dir.h"

namespace pebblenook::ai {
namespace {

namespace fs = std::filesystem;

ModelFile entry_for(const std::string& name, const std::string& bytes) {
  return model_file("http://127.0.0.1:9/", name, bytes.size(), to_hex(sha256_digest(bytes)));
}

// Writes new bytes into the file itself (same inode, same size) and puts its time stamp back.
void overwrite_in_place(const fs::path& path, const std::string& bytes) {
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(VerifiedFiles, AWholeFileIsReadOnceAndAgainOnlyAfterItChanged) {
  testing::TempDir dir;
  const std::string good(4096, 'g');
  const ModelFile a = entry_for("a.bin", good);
  const ModelFile b = entry_for("b.bin", "bbb");
  const std::atomic<bool> go{false};
  testing::write_file(dir / "a.bin", good);
  testing::write_file(dir / "b.bin", "xxx");  // the right size, other bytes

  auto wanted = unverified_model_files({a, b}, dir.path(), go);
  ASSERT_TRUE(wanted) << wanted.error();
  ASSERT_EQ(wanted->size(), 1u);
  EXPECT_EQ((*wanted)[0].file_name, "b.bin");
  EXPECT_EQ(verify_model_files({a, b}, dir.path(), go).error(), kDamagedModelFiles);
  EXPECT_TRUE(verify_model_files({a}, dir.path(), go));

  // Other bytes written into the file with its old time put back (cp -p, touch -d, rsync -t) change
  // its change time: it is read again.
  overwrite_in_place(dir / "a.bin", std::string(4096, 'h'));
  EXPECT_EQ(verify_model_files({a}, dir.path(), go).error(), kDamagedModelFiles);
  // A file put in its place (another inode) is read too, and found whole.
  fs::remove(dir / "a.bin");
  testing::write_file(dir / "a.bin", good);
  EXPECT_TRUE(verify_model_files({a}, dir.path(), go));
  // After a download the file is remembered without a read: the stamp vouches for it as it is.
  testing::write_file(dir / "b.bin", "zzz");
  remember_verified(b, dir.path());
  EXPECT_TRUE(verify_model_files({b}, dir.path(), go));
  // Unless the stamp is set aside, as the user's "Try again" does.
  auto reread = unverified_model_files({a, b}, dir.path(), go, Stamp::ignored);
  ASSERT_TRUE(reread) << reread.error();
  ASSERT_EQ(reread->size(), 1u);
  EXPECT_EQ((*reread)[0].file_name, "b.bin");
}

// The stamp is written under a fresh name of its own: whatever stands under a name it might have
// used (a link to a file elsewhere) is never written through.
TEST(VerifiedFiles, TheStampIsWrittenUnderAFreshName) {
  testing::TempDir dir;
  testing::TempDir elsewhere;
  const std::string good(64, 'g');
  testing::write_file(dir / "a.bin", good);
  testing::write_file(elsewhere / "victim", "keep me");
  fs::create_symlink(elsewhere / "victim", dir / ".verified.tmp");
  const std::atomic<bool> go{false};
  EXPECT_TRUE(verify_model_files({entry_for("a.bin", good)}, dir.path(), go));
  EXPECT_EQ(testing::read_file(elsewhere / "victim"), "keep me");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / ".verified")));
  EXPECT_NE(testing::read_file(dir / ".verified").find(" a.bin\n"), std::string::npos);
  size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) entries += entry.path().filename() != "a.bin";
  EXPECT_EQ(entries, 2u);  // the stamp and the link, no temporary file left
}

TEST(VerifiedFiles, ATurnOffStopsTheReading) {
  testing::TempDir dir;
  const std::string bytes(3 << 20, 'm');
  testing::write_file(dir / "m.bin", bytes);
  const std::atomic<bool> cancel{true};
  auto wanted = unverified_model_files({entry_for("m.bin", bytes)}, dir.path(), cancel);
  ASSERT_FALSE(wanted);
  EXPECT_EQ(wanted.error(), "cancelled");
}

// A tokenizer.json of the right size but hostile content (nested past any real file) is never
// parsed: the model's files are checked by their bytes before the load.
TEST(VerifiedFiles, TheModelIsLoadedOnlyFromWholeFiles) {
  testing::TempDir data;
  EmbeddingModelSource source;
  source.manifest.clear();
  const fs::path fixture = testing::fixture_models().model;
  const fs::path folder = data.path() / "models" / kEmbeddingModelName;
  fs::create_directories(folder);
  for (const char* name : {"model_q4.onnx", "model_q4.onnx_data", "tokenizer.json"}) {
    const std::string bytes = testing::read_file(fixture / name);
    source.manifest.push_back(entry_for(name, bytes));
    testing::write_file(folder / name, bytes);
  }
  source.runtime_library = testing::onnxruntime_library();
  const size_t size = fs::file_size(folder / "tokenizer.json");
  SemanticSearch whole(data.str(), "", source);
  EXPECT_TRUE(whole.slot.warm_up());

  std::string hostile = "{\"normalizer\": " + std::string(size, '[');
  hostile.resize(size);
  fs::remove(folder / "tokenizer.json");
  testing::write_file(folder / "tokenizer.json", hostile);
  SemanticSearch damaged(data.str(), "", source);
  EXPECT_TRUE(damaged.model_ready());  // the sizes are right
  auto loaded = damaged.slot.warm_up();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), kModelFilesDamaged);
}

}  // namespace
}  // namespace pebblenook::ai
