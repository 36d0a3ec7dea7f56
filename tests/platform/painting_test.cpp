#include "platform/painting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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
    for (const char* name : c.files) std::ofstream((dir / name).string()) << "";
    EXPECT_EQ(has_render_node(dir.path().string()), c.found) << (c.files.empty() ? "(empty)" : c.files.back());
  }
  EXPECT_FALSE(has_render_node("/nonexistent/dri"));
}

TEST(Painting, CpuPaintingIsAskedForOnlyWithoutARenderNodeAndNeverOverTheUsersChoice) {
  constexpr const char* kVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
  testing::TempDir without, with;
  std::ofstream((with / "renderD128").string()) << "";

  ::unsetenv(kVariable);
  paint_on_cpu_without_gpu(with.path().string());
  EXPECT_EQ(std::getenv(kVariable), nullptr);

  paint_on_cpu_without_gpu(without.path().string());
  ASSERT_NE(std::getenv(kVariable), nullptr);
  EXPECT_STREQ(std::getenv(kVariable), "1");

  ::setenv(kVariable, "0", 1);
  paint_on_cpu_without_gpu(without.path().string());
  EXPECT_STREQ(std::getenv(kVariable), "0");
  ::unsetenv(kVariable);
}

}  // namespace
}  // namespace pebblenook::platform
