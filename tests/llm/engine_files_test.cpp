// Where the engine program is looked for, and when the model counts as present.
#include <gtest/gtest.h>

#include "llm/engine_fixture.h"
#include "llm/engine_files.h"
#include "llm/engine_request.h"
#include "llm/local_engine.h"

namespace pebblenook::llm::testing {
namespace {

// The depth counts folders below runtime/: a/b/c/llama-server lies three down and is found,
// a/b/c/d/llama-server lies four down and is not.
TEST(EngineFiles, TheRuntimeFolderIsSearchedThreeLevelsDeep) {
  struct Case {
    const char* where;  // below runtime/
    bool found;
  };
  const Case cases[] = {
      {"llama-server", true},          {"a/b/c/llama-server", true},
      {"a/b/c/d/llama-server", false}, {"a/Llama-Server", false},  // the name is compared exactly
      {"a/llama-server.exe", false},
  };
  for (const auto& c : cases) {
    pebblenook::testing::TempDir dir;
    fs::path program = dir.path() / "runtime" / c.where;
    install_fake_engine(program.parent_path());
    // install_fake_engine always writes the name llama-server, so the cases with another name are
    // made by renaming its copy.
    if (program.filename() != "llama-server") fs::rename(program.parent_path() / "llama-server", program);
    auto found = engine_exe_path(dir.path());
    EXPECT_EQ(found.has_value(), c.found) << c.where;
    if (found && c.found) {
      EXPECT_EQ(*found, program);
    }
  }
}

// Neither a folder nor a text file counts, even under the right name, and a model folder that does
// not exist gives no result rather than an exception.
TEST(EngineFiles, AFileThatCannotRunIsNotTheEngine) {
  pebblenook::testing::TempDir dir;
  fs::create_directories(dir.path() / "runtime" / "llama-server");  // a folder by that name
  pebblenook::testing::write_file(dir.path() / "runtime" / "x" / "llama-server", "not a program");
  EXPECT_FALSE(engine_exe_path(dir.path()));
  EXPECT_FALSE(engine_exe_path(dir.path() / "missing"));
}

TEST(EngineFiles, TheRuntimeFolderComesFirstThenTheVariableThenPath) {
  pebblenook::testing::TempDir dir;
  fs::path in_runtime = install_fake_engine(dir.path() / "model" / "runtime");
  fs::path in_variable = install_fake_engine(dir.path() / "chosen");
  fs::path on_path = install_fake_engine(dir.path() / "bin");
  fs::path elsewhere = install_fake_engine(dir.path() / "later");
  fs::path model = dir.path() / "model";
  // The search has to pass over an empty entry, a relative one and a folder that was never made,
  // then stop at bin/ before it gets to later/.
  std::string path_list = ":relative:" + (dir.path() / "empty").string() + ":" + on_path.parent_path().string() + ":" +
                          elsewhere.parent_path().string();

  EXPECT_EQ(find_engine(model, {in_variable.string(), path_list}), in_runtime);
  // Each place is taken away in turn so that the next one shows: first the runtime program, then
  // the variable's file, by naming one that is missing.
  fs::remove(in_runtime);
  EXPECT_EQ(find_engine(model, {in_variable.string(), path_list}), in_variable);
  EXPECT_EQ(find_engine(model, {(dir.path() / "nothing").string(), path_list}), on_path);
  EXPECT_EQ(find_engine(model, {std::nullopt, path_list}), on_path);
  EXPECT_FALSE(find_engine(model, {std::nullopt, ""}));

  // A relative PATH entry means wherever the program runs from: never searched.
  fs::path cwd = fs::current_path();
  // From here both bin/llama-server and chosen/llama-server do exist as relative paths, so finding
  // nothing shows that they were refused, not merely absent.
  fs::current_path(dir.path());
  EXPECT_FALSE(find_engine(model, {std::nullopt, "bin"}));
  EXPECT_FALSE(find_engine(model, {"chosen/llama-server", ""}));
  // The working directory belongs to the whole process, so it is put back for later tests. The
  // checks above are EXPECTs, which do not return early and skip this.
  fs::current_path(cwd);
}

// The variable names a file the program cannot run: the text says what is wrong with it rather
// than that nothing was set.
TEST(EngineFiles, WhatIsWrongWithTheVariablesPathIsSaid) {
  pebblenook::testing::TempDir dir;
  fs::path model = dir.path() / "model";
  fs::path plain = dir.path() / "llama-server";
  pebblenook::testing::write_file(plain, "#!/bin/sh\n");
  // Leaves a regular file that exists and can be read, so the missing execute permission is the
  // only thing to report.
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directories(dir.path() / "folder");
  const std::string missing = (dir.path() / "nothing").string();
  struct Case {
    std::optional<std::string> variable;
    std::string text;
  } cases[] = {
      {plain.string(), "BRIGHTFOLD_LLAMA_SERVER names " + plain.string() + ", which is not executable (chmod +x)."},
      {missing, "BRIGHTFOLD_LLAMA_SERVER names " + missing + ", which was not found."},
      {(dir.path() / "folder").string(),
       "BRIGHTFOLD_LLAMA_SERVER names " + (dir.path() / "folder").string() + ", which is not a program file."},
      {"bin/llama-server", "BRIGHTFOLD_LLAMA_SERVER must be the full path of llama-server, not bin/llama-server."},
      {std::nullopt, engine_missing_text(model)},
  };
  for (const auto& c : cases) {
    // The empty PATH leaves the variable as the only place that could supply an engine. Without a
    // variable the text is the general one, which tells the user to set it.
    EXPECT_FALSE(find_engine(model, {c.variable, ""}));
    EXPECT_EQ(engine_missing_text(model, {c.variable, ""}), c.text);
  }
  EXPECT_NE(engine_missing_text(model).find("set BRIGHTFOLD_LLAMA_SERVER"), std::string::npos);
}

TEST(EngineFiles, TheModelIsPresentOnlyAtItsExactSizes) {
  // The engine program is installed and the model files are not, so llm_installed depends here on
  // the model files alone. One engine object serves throughout: the answer has to follow the files
  // as they change on disk.
  EngineFixture f(false, true);
  auto& engine = f.make();
  EXPECT_FALSE(model_files_present(f.model_dir));
  make_sparse(f.model_dir / kModelFileName, kModelFileSize);
  // One byte short, as a download that was cut off might be; one byte too many is tried at the
  // end.
  make_sparse(f.model_dir / kProjectorFileName, kProjectorFileSize - 1);
  EXPECT_FALSE(model_files_present(f.model_dir));
  EXPECT_FALSE(llm_installed(engine));
  make_sparse(f.model_dir / kProjectorFileName, kProjectorFileSize);
  EXPECT_TRUE(model_files_present(f.model_dir));
  EXPECT_TRUE(llm_installed(engine));
  make_sparse(f.model_dir / kModelFileName, kModelFileSize + 1);
  EXPECT_FALSE(llm_installed(engine));
}

TEST(EngineFiles, TheEngineGetsHalfTheProcessorsUpToFour) {
  // Half the count, rounded down and kept between 1 and 4: 7 gives 3, 1 gives 1 although its half
  // is 0, and 16 gives 4. A count of 0 is a case of its own and gives 2.
  const std::pair<unsigned, unsigned> cases[] = {{0, 2}, {1, 1}, {2, 1}, {3, 1}, {4, 2},
                                                 {5, 2}, {6, 3}, {7, 3}, {8, 4}, {16, 4}};
  for (auto [logical, threads] : cases) EXPECT_EQ(engine_threads(logical), threads) << logical;
}

TEST(EngineFiles, ALogThatCannotBeWrittenStopsTheStartWithItsOwnError) {
  EngineFixture f;
  // The fixture has put the model and the engine in place, so the log is all that stands in the
  // way. Opening a folder for writing fails with error 21 on Linux.
  fs::create_directories(f.model_dir / "engine.log");  // a folder where the log goes
  auto& engine = f.make();
  auto started = engine.ensure_engine();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Is a directory (os error 21)");
  // No start record means that the engine program was never run.
  EXPECT_TRUE(f.starts().empty());
}

}  // namespace
}  // namespace pebblenook::llm::testing
