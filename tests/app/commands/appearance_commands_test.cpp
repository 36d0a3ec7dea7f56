/*
 * Drives the set_appearance and set_texts commands through call_command and checks that a refused
 * call leaves the earlier state in place. The results are read back through free functions,
 * appearance_state() and translate(), rather than through the app, so the translation table
 * outlives each TestApp and the fixture has to clear it.
 */
#include <gtest/gtest.h>

#include "app/appearance.h"
#include "core/native_texts.h"
#include "support/command_call.h"
#include "support/test_app.h"

namespace pebblenook {
namespace {

using nlohmann::json;
using testing::call_command;

struct AppearanceTest : ::testing::Test {
  testing::TestApp t;
  ~AppearanceTest() override { replace_translations({}); }
};

TEST_F(AppearanceTest, KnownNamesAreKeptAndUnknownOnesChangeNothing) {
  ASSERT_TRUE(call_command(t.app, "set_appearance", {{"theme", "kraft"}, {"mode", "light"}}));
  EXPECT_EQ(appearance_state().get().theme, "kraft");

  struct Case {
    const char* theme;
    const char* mode;
  };
  // A refusal quotes both values, whichever one was unknown: two empty strings give unknown theme
  // '' / mode ''. Both fields are checked, so a half-applied pair would show.
  for (auto c : {Case{"Glass", "dark"}, Case{"gruvbox", "system"}, Case{"", ""}}) {
    auto r = call_command(t.app, "set_appearance", {{"theme", c.theme}, {"mode", c.mode}});
    ASSERT_FALSE(r) << c.theme;
    EXPECT_EQ(r.error(), std::string("unknown theme '") + c.theme + "' / mode '" + c.mode + "'");
    EXPECT_EQ(appearance_state().get().theme, "kraft");
    EXPECT_EQ(appearance_state().get().mode, "light");
  }
  EXPECT_FALSE(call_command(t.app, "set_appearance", {{"theme", "kraft"}}));
}

TEST_F(AppearanceTest, TextsReplaceTheWholeTableAndRebuildTheTray) {
  ASSERT_TRUE(call_command(t.app, "set_texts",
                           {{"texts", {{"Open pebblenook", "pebblenook öffnen"}, {"Quit pebblenook", "Beenden"}}}}));
  EXPECT_EQ(translate("Open pebblenook"), "pebblenook öffnen");
  // Lookup is by the exact text: another case or a trailing space finds nothing, and the text
  // itself comes back.
  EXPECT_EQ(translate("open pebblenook"), "open pebblenook");
  EXPECT_EQ(translate("Open pebblenook "), "Open pebblenook ");
  EXPECT_EQ(t.shell.calls().back(), "rebuild_tray_menu");

  ASSERT_TRUE(call_command(t.app, "set_texts", {{"texts", {{"Open pebblenook", "Abrir"}}}}));
  EXPECT_EQ(translate("Open pebblenook"), "Abrir");
  EXPECT_EQ(translate("Quit pebblenook"), "Quit pebblenook");  // dropped with the old table
}

TEST_F(AppearanceTest, ATextThatIsNotAStringIsAnArgumentErrorAndKeepsTheOldTable) {
  ASSERT_TRUE(call_command(t.app, "set_texts", {{"texts", {{"Open pebblenook", "Abrir"}}}}));
  size_t calls = t.shell.calls().size();
  // The first table has a valid entry before the number, so a decoder that stored entries as it
  // went would already have replaced Abrir with x.
  for (const json& bad : {json{{"Open pebblenook", "x"}, {"Quit pebblenook", 5}}, json::array({"a"}), json("x")}) {
    auto r = call_command(t.app, "set_texts", {{"texts", bad}});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("invalid args `texts` for command `set_texts`"), std::string::npos) << r.error();
  }
  EXPECT_EQ(translate("Open pebblenook"), "Abrir");
  EXPECT_EQ(t.shell.calls().size(), calls);
}

}  // namespace
}  // namespace pebblenook
