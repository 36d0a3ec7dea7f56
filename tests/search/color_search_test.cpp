#include <gtest/gtest.h>

#include "search/color_search.h"
#include "support/command_call.h"
#include "support/test_app.h"

namespace pebblenook {
namespace {

using testing::call_command;
using testing::TestApp;

TEST(ColorSearch, HueSortKeys) {
  struct Case {
    const char* color;
    float key;
  };
  for (const Case& c : std::vector<Case>{{"#ff0000", 15},
                                         {"#ffff00", 75},
                                         {"#00ff00", 135},
                                         {"#00ffff", 195},
                                         {"#0000ff", 255},
                                         {"#ff00ff", 315},
                                         {"#ff0033", 3},
                                         {"#ff0040", 359.94f},
                                         {"#ffffff", 1000},
                                         {"#808080", 1049.8f},
                                         {"#000000", 1100},
                                         {"red", 1100}}) {
    EXPECT_NEAR(color_hue_sort_key(c.color), c.key, 0.01) << c.color;
  }
}

void add_palettes(TestApp& t, const std::vector<std::vector<std::string>>& palettes) {
  for (const auto& palette : palettes) {
    ItemFile item;
    item.kind = "note";
    item.title = "picture";
    item.colors = palette;
    ASSERT_FALSE(t.add_item(item).empty());
  }
}

TEST(ColorSearch, CountsPerGivenColour) {
  TestApp t;
  add_palettes(t, {{"#ff0000"}, {"#00ff00"}});
  auto counts = call_command(t.app, "color_counts", {{"colors", {"#ff0000", "red"}}});
  ASSERT_TRUE(counts) << counts.error();
  EXPECT_EQ(counts->dump(), "[1,0]");
  EXPECT_EQ(call_command(t.app, "color_counts", {{"colors", nlohmann::json::array()}})->dump(), "[]");
  std::vector<std::string> many(256, "#00ff00");
  auto at_limit = call_command(t.app, "color_counts", {{"colors", many}});
  ASSERT_TRUE(at_limit);
  EXPECT_EQ(at_limit->size(), 256u);
  EXPECT_EQ((*at_limit)[255], 1);
  many.push_back("#00ff00");
  auto past = call_command(t.app, "color_counts", {{"colors", many}});
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error(), "too many colors");
}

TEST(ColorSearch, Swatches) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> palettes;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"no colours", {}, "[]"},
      {"two colours of one item",
       {{"#ff0000", "#0000ff"}},
       R"([{"hex":"#ff0000","count":1},{"hex":"#0000ff","count":1}])"},
      {"near reds join", {{"#ff0000"}, {"#ff0033"}}, R"([{"hex":"#ff001a","count":2}])"},
      {"greys join within 150", {{"#808080"}, {"#8a8a8a"}}, R"([{"hex":"#858585","count":2}])"},
      // #0032ff starts a cluster of its own (100 from blue); #001eff joins it (40 against 60),
      // moving its mean to #0028ff, 80 from the blue swatch chosen first: left out.
      {"swatch near a chosen one", {{"#0000ff"}, {"#0032ff"}, {"#001eff"}}, R"([{"hex":"#0000ff","count":3}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp t;
    add_palettes(t, c.palettes);
    auto answer = call_command(t.app, "color_swatches");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->dump(), c.answer);
  }
}

TEST(ColorSearch, TwelveLargestInHueOrder) {
  TestApp t;
  // Fourteen well separated colours; colour i is the dominant colour of 14 - i items, so the two
  // last ones have the smallest counts and are left out.
  const std::vector<std::string> colors = {"#ff0000", "#00ff00", "#0000ff", "#ffff00", "#00ffff", "#ff00ff", "#000000",
                                           "#ffffff", "#ff8000", "#8000ff", "#008080", "#800000", "#808000", "#000080"};
  std::vector<std::vector<std::string>> palettes;
  for (size_t i = 0; i < colors.size(); ++i)
    for (size_t n = 0; n < colors.size() - i; ++n) palettes.push_back({colors[i]});
  add_palettes(t, palettes);
  auto swatches = color_swatches_query(t.state.lock().library());
  ASSERT_TRUE(swatches) << swatches.error();
  ASSERT_EQ(swatches->size(), 12u);
  float previous = -1;
  for (const auto& s : *swatches) {
    EXPECT_NE(s.hex, "#808000");
    EXPECT_NE(s.hex, "#000080");
    EXPECT_GT(s.count, 0u);
    float key = color_hue_sort_key(s.hex);
    EXPECT_LE(previous, key) << s.hex;
    previous = key;
  }
}

TEST(ColorSearch, SwatchesClusterTheItemsInTheirOrderInTheIndex) {
  // A chain of reds each near the next: which ones share a cluster depends on the order they come
  // in, and the items were saved in the reverse of the colours' text order.
  TestApp t;
  add_palettes(t, {{"#ff0066"}, {"#ff0033"}, {"#ff0000"}});
  auto swatches = call_command(t.app, "color_swatches");
  ASSERT_TRUE(swatches) << swatches.error();
  EXPECT_EQ(swatches->dump(), R"([{"hex":"#ff0000","count":2},{"hex":"#ff004d","count":3}])");
}

}  // namespace
}  // namespace pebblenook
