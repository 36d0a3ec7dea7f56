/*
 * Checks that the dialog's button labels follow the current translations and begin with the "_"
 * that marks the mnemonic.
 */
#include <gtest/gtest.h>

#include "core/native_texts.h"
#include "platform/dialog_labels.h"

namespace pebblenook::platform {
namespace {

// Clears the translations even when a test ends early, so that later tests in the same process
// start with the English labels.
struct TranslationsReset {
  ~TranslationsReset() { replace_translations({}); }
};

TEST(DialogButtons, FollowTheInterfaceLanguage) {
  TranslationsReset reset;
  EXPECT_EQ(dialog_buttons(false).accept, "_Open");
  EXPECT_EQ(dialog_buttons(true).accept, "_Save");
  EXPECT_EQ(dialog_buttons(false).cancel, "_Cancel");

  replace_translations({{"Open", "Öffnen"}, {"Save", "Speichern"}, {"Cancel", "Abbrechen"}});
  EXPECT_EQ(dialog_buttons(false).accept, "_Öffnen");
  EXPECT_EQ(dialog_buttons(true).accept, "_Speichern");
  EXPECT_EQ(dialog_buttons(true).cancel, "_Abbrechen");
}

TEST(DialogButtons, UnderscoresInATranslationStayText) {
  // Doubled, an underscore in a mnemonic label is plain text.
  EXPECT_EQ(mnemonic_label("Save_as"), "_Save__as");
  EXPECT_EQ(mnemonic_label("キャンセル"), "_キャンセル");
}

}  // namespace
}  // namespace pebblenook::platform
