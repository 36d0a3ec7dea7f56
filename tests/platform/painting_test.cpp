/*
 * Checks, on temporary folders, when a render node counts as present and what that does to two
 * environment variables. The nodes here are empty files, so the name alone decides. The variables
 * belong to the whole process, so the second test unsets them before its first call and again at
 * its end.
 */
#include "platform/painting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace pebblenook::platform {
namespace {

TEST(Painting, ARenderNodeIsFoundByName) {
  struct Case {
    std::vector<const char*> files;
    bool found;
  };
  const Case cases[] = {
      {{}, false},
      {{"card0"}, false},
      {{"renderD"}, false},
      {{"card0", "renderD128"}, true},
      {{"by-path", "renderD129"}, true},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    // The stream is a temporary, closed when the statement ends, so the file exists before the
    // folder is searched.
    for (const char* name : c.files) std::ofstream((dir / name).string()) << "";
    EXPECT_EQ(has_render_node(dir.path().string()), c.found) << (c.files.empty() ? "(empty)" : c.files.back());
  }
  EXPECT_FALSE(has_render_node("/nonexistent/dri"));
}

TEST(Painting, CpuPaintingAndFewGlThreadsAreAskedForOnlyWithoutARenderNodeAndNeverOverTheUsersChoice) {
  const std::pair<const char*, const char*> variables[] = {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"},
                                                           {"LP_NUM_THREADS", kSoftwareGlThreads}};
  testing::TempDir without, with;
  std::ofstream((with / "renderD128").string()) << "";

  for (const auto& [name, value] : variables) ::unsetenv(name);
  paint_on_cpu_without_gpu(with.path().string());
  for (const auto& [name, value] : variables) EXPECT_EQ(std::getenv(name), nullptr) << name;

  paint_on_cpu_without_gpu(without.path().string());
  for (const auto& [name, value] : variables) {
    ASSERT_NE(std::getenv(name), nullptr) << name;
    EXPECT_STREQ(std::getenv(name), value);
  }

  // Both are preset to 7 and there is no render node: 7 must survive, since a value already set
  // wins.
  for (const auto& [name, value] : variables) ::setenv(name, "7", 1);
  paint_on_cpu_without_gpu(without.path().string());
  for (const auto& [name, value] : variables) {
    EXPECT_STREQ(std::getenv(name), "7") << name;
    ::unsetenv(name);
  }
}

}  // namespace
}  // namespace pebblenook::platform
