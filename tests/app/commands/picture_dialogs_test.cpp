/*
 * Drives the commands pick_note_image and save_image_as through a fake shell whose file dialogs
 * are answered in advance. Each test puts the user's own files in a folder outside the library,
 * queues an answer, calls the command, and then compares the returned value, the bytes on disk and
 * the dialog request the shell recorded. The answer has to be queued before the call, because the
 * command asks for it while it runs. Cancelled dialogs, refused files and translated dialog texts
 * go the same way.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/native_texts.h"
#include "markdown/item_file.h"
#include "support/command_call.h"
#include "support/pictures.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace pebblenook {
namespace {

namespace fs = std::filesystem;
using testing::call_command;

struct PictureDialogsTest : ::testing::Test {
  testing::TestApp t;
  testing::TempDir outside;  // where the user's own files are

  // Walks the assets folder from its first entry to the end iterator, counting entries directly in
  // it and not in subfolders. The folder must exist, or the iterator throws.
  size_t asset_count() const {
    return std::distance(fs::directory_iterator(t.root() + "/assets"), fs::directory_iterator());
  }
  // The picture file is written before the item that names it. An empty image_file writes nothing
  // and gives an item without a picture.
  std::string add_picture_item(const std::string& title, const std::string& image_file, const std::string& bytes) {
    if (!image_file.empty()) testing::write_file(fs::path(t.root()) / "assets" / image_file, bytes);
    ItemFile item;
    item.kind = "image";
    item.title = title;
    item.image_file = image_file;
    return t.add_item(item);
  }
};

TEST_F(PictureDialogsTest, PickNoteImageStoresThePickedPicture) {
  std::string png = testing::solid_png(3, 2, {5, 6, 7});
  testing::write_file(outside / "photo.png", png);
  t.shell.queue_dialog_answer((outside / "photo.png").string());
  auto answer = call_command(t.app, "pick_note_image");
  ASSERT_TRUE(answer) << answer.error();
  std::string path = answer->get<std::string>();
  ASSERT_TRUE(path.starts_with("assets/") && path.ends_with(".png")) << path;
  // The answer is relative to the library root, so it is joined to the root before the bytes are
  // compared; the picture is stored unchanged.
  EXPECT_EQ(testing::read_file(fs::path(t.root()) / path), png);
  FileDialogRequest asked = t.shell.last_dialog();
  EXPECT_EQ(asked.title, "Add a picture to the note");
  ASSERT_EQ(asked.filters.size(), 1u);
  EXPECT_EQ(asked.filters[0].name, "Pictures");
  EXPECT_EQ(asked.filters[0].extensions, (std::vector<std::string>{"png", "jpg", "jpeg", "gif", "webp", "avif"}));
  // Picking a picture stores a file but changes no item, so no change event goes out.
  EXPECT_TRUE(t.items_changed().empty());
}

TEST_F(PictureDialogsTest, PickNoteImageRefusals) {
  testing::write_file(outside / "notes.png", "only text");
  // Over the limit by one byte; sparse, and never read.
  testing::write_file(outside / "huge.png", "");
  // 100 * 1024 * 1024 is 104'857'600, so the 100 MB of the message is counted in units of 1024.
  fs::resize_file(outside / "huge.png", 104'857'601);
  // An empty chosen stands for a cancelled dialog, which is answered with null and is not an
  // error.
  struct Case {
    std::optional<std::string> chosen;
    std::optional<std::string> error;  // nothing: answered null
  } cases[] = {
      {std::nullopt, std::nullopt},
      {(outside / "notes.png").string(), "not an image ()"},
      {(outside / "huge.png").string(), "That picture is over 100 MB"},
      {(outside / "missing.png").string(), "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    t.shell.queue_dialog_answer(c.chosen);
    auto answer = call_command(t.app, "pick_note_image");
    if (c.error) {
      ASSERT_FALSE(answer) << c.chosen.value_or("cancel");
      EXPECT_EQ(answer.error(), *c.error);
    } else {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_TRUE(answer->is_null());
    }
  }
  // Checked once after all cases: neither a cancel nor a refusal may leave a file behind in
  // assets.
  EXPECT_EQ(asset_count(), 0u);
}

TEST_F(PictureDialogsTest, SaveImageAsProposesASlugInTheDownloadsFolder) {
  testing::TempDir config;
  // The downloads folder is looked up in this file, so the proposed start folder does not depend
  // on the machine that runs the test.
  testing::write_file(config / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + outside.str() + "/Downloads\"\n");
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // Copied into a string because the pointer from getenv may no longer hold the old value after
  // setenv.
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("XDG_CONFIG_HOME", config.str().c_str(), 1);

  std::string jpeg = testing::jpeg_bytes(testing::solid_picture(4, 4, {1, 1, 1}));
  // The title loses its capitals and punctuation and gets hyphens, and the extension is put in
  // lower case: "Trip to the Alps!" with 100.JPG is proposed as trip-to-the-alps.jpg.
  std::string id = add_picture_item("Trip to the Alps!", "100.JPG", jpeg);
  testing::write_file(outside / "taken.jpg", "an older file the user chose to replace");
  t.shell.queue_dialog_answer((outside / "taken.jpg").string());
  auto answer = call_command(t.app, "save_image_as", {{"id", id}});
  // The variable is put back before the first ASSERT, since a failing ASSERT leaves the test body
  // at once and later tests would see the temporary folder.
  if (saved)
    ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");

  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, (outside / "taken.jpg").string());
  // The older text is replaced as a whole by the picture's bytes.
  EXPECT_EQ(testing::read_file(outside / "taken.jpg"), jpeg);
  FileDialogRequest asked = t.shell.last_dialog();
  EXPECT_EQ(asked.title, "Save picture");
  EXPECT_EQ(asked.default_name, "trip-to-the-alps.jpg");
  EXPECT_EQ(asked.start_folder, outside.str() + "/Downloads");
  ASSERT_EQ(asked.filters.size(), 1u);
  EXPECT_EQ(asked.filters[0].name, "Picture");
  EXPECT_EQ(asked.filters[0].extensions, std::vector<std::string>{"jpg"});
}

TEST_F(PictureDialogsTest, SaveImageAsNamesAndAnswers) {
  // A title with nothing usable for a name falls back to pebblenook-image, a picture without an
  // extension is proposed as png, and WebP becomes webp.
  struct Case {
    std::string title, image_file, proposed;
  } cases[] = {
      {"!!!", "1.jpg", "pebblenook-image.jpg"},
      {"No extension", "2", "no-extension.png"},
      {"Webp", "3.WebP", "webp.webp"},
  };
  for (const auto& c : cases) {
    std::string id = add_picture_item(c.title, c.image_file, "bytes");
    // A cancel is enough here: the shell records the request anyway, so the proposed name can be
    // checked without writing a file.
    t.shell.queue_dialog_answer(std::nullopt);
    auto answer = call_command(t.app, "save_image_as", {{"id", id}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(answer->is_null());
    EXPECT_EQ(t.shell.last_dialog().default_name, c.proposed) << c.image_file;
  }

  std::string id = add_picture_item("Pic", "4.png", "bytes");
  // The parent folder does not exist, so the failure comes from writing the copy, after the dialog
  // was answered.
  t.shell.queue_dialog_answer((outside / "no-such-folder" / "pic.png").string());
  EXPECT_EQ(call_command(t.app, "save_image_as", {{"id", id}}).error(), "No such file or directory (os error 2)");

  std::string bare = add_picture_item("Bare", "", "");
  EXPECT_EQ(call_command(t.app, "save_image_as", {{"id", bare}}).error(),
            "This item has no picture saved on this computer.");
  EXPECT_TRUE(call_command(t.app, "save_image_as").error().starts_with("invalid args `id`"));
}

TEST_F(PictureDialogsTest, DialogTextsAreTranslated) {
  replace_translations({{"Add a picture to the note", "Bild zur Notiz"}, {"Pictures", "Bilder"}});
  t.shell.queue_dialog_answer(std::nullopt);
  auto answer = call_command(t.app, "pick_note_image");
  // The translations are shared by the whole process, so they are emptied before any assertion can
  // end the test early.
  replace_translations({});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(t.shell.last_dialog().title, "Bild zur Notiz");
  EXPECT_EQ(t.shell.last_dialog().filters[0].name, "Bilder");
}

}  // namespace
}  // namespace pebblenook
