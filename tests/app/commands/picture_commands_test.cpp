/*
 * Sends the picture and attachment commands to a test app whose items have real files in the
 * library's assets folder. Storing a note picture takes raw bytes and returns a path, while
 * copying and opening take an item id and act through the test shell. The checks therefore look at
 * the assets folder, the clipboard image and the recorded shell calls, and at the exact text of
 * each refusal.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "colors/picture.h"
#include "library/item_id.h"
#include "markdown/item_file.h"
#include "support/command_call.h"
#include "support/pictures.h"
#include "support/test_app.h"

namespace pebblenook {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::call_command;
using testing::call_raw_command;

struct PictureCommandsTest : ::testing::Test {
  testing::TestApp t;

  // An item whose picture (and attached file) lie in assets/ under the given names.
  std::string add_item(const std::string& title, const std::string& image_file, const std::string& picture,
                       const std::string& file = "", const std::string& file_bytes = "") {
    // An empty name writes nothing, which is how a test gets an item without a picture or without
    // an attachment.
    if (!image_file.empty()) testing::write_file(fs::path(t.root()) / "assets" / image_file, picture);
    if (!file.empty()) testing::write_file(fs::path(t.root()) / "assets" / file, file_bytes);
    ItemFile item;
    // Any attachment makes the item a pdf, even 7.exe, so the kind alone cannot decide whether a
    // file may be opened.
    item.kind = file.empty() ? "image" : "pdf";
    item.title = title;
    item.image_file = image_file;
    item.file = file;
    return t.add_item(item);
  }
};

TEST_F(PictureCommandsTest, StoreNoteImage) {
  auto stored = call_raw_command(t.app, "store_note_image", testing::solid_png(3, 3, {9, 9, 9}));
  ASSERT_TRUE(stored) << stored.error();
  std::string path = stored->get<std::string>();
  // The answer is relative to the library root. No file name is sent, so the .png ending has to
  // come from the bytes.
  ASSERT_TRUE(path.starts_with("assets/") && path.ends_with(".png")) << path;
  EXPECT_TRUE(fs::exists(fs::path(t.root()) / path));

  auto text = call_raw_command(t.app, "store_note_image", "plain text");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "not an image ()");
  // Sends ordinary arguments instead of a raw body, which is refused with its own message.
  auto not_raw = call_command(t.app, "store_note_image");
  EXPECT_EQ(not_raw.error(), "expected raw image bytes");
}

TEST_F(PictureCommandsTest, NotePicturesOverTheLimitAreRefusedBeforeWriting) {
  std::string png = testing::solid_png(1, 1, {1, 2, 3});
  // 104,857,600 is 100 × 1024 × 1024. Zero bytes after a complete PNG bring it to exactly that
  // size, which is still accepted; one byte more is refused.
  std::string at_limit = png + std::string(104'857'600 - png.size(), '\0');
  ASSERT_TRUE(call_raw_command(t.app, "store_note_image", at_limit));
  // Counts the folder's entries after the accepted picture, so even a partial file left by the
  // refused one would show.
  size_t before = std::distance(fs::directory_iterator(t.root() + "/assets"), fs::directory_iterator());
  auto over = call_raw_command(t.app, "store_note_image", at_limit + "x");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "That picture is over 100 MB");
  EXPECT_EQ(std::distance(fs::directory_iterator(t.root() + "/assets"), fs::directory_iterator()),
            static_cast<long>(before));
}

TEST_F(PictureCommandsTest, CopyImagePutsDecodedPixelsOnTheClipboard) {
  std::string id = add_item("pic", "3.webp", testing::webp_bytes(testing::solid_picture(5, 7, {1, 2, 3})));
  ASSERT_TRUE(call_command(t.app, "copy_image", {{"id", id}}));
  // Decoding the clipboard data again proves it holds a readable picture of the original 5 by 7
  // size.
  auto copied = decode_image(t.shell.clipboard_image());
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(copied->width, 5u);
  EXPECT_EQ(copied->height, 7u);

  // An SVG is drawing instructions, not stored pixels, so it gets a refusal that still points to
  // saving.
  std::string svg = add_item("drawing", "4.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
  EXPECT_EQ(call_command(t.app, "copy_image", {{"id", svg}}).error(),
            "This picture's format can't be copied (it can still be saved).");
}

TEST_F(PictureCommandsTest, ItemsWithoutPicturesAndBadIds) {
  std::string bare = add_item("no picture", "", "");
  for (const char* command : {"copy_image"}) {
    EXPECT_EQ(call_command(t.app, command, {{"id", bare}}).error(), "This item has no picture saved on this computer.");
    auto missing = call_command(t.app, command);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("invalid args `id`")) << missing.error();
  }
}

TEST_F(PictureCommandsTest, OpenAttachmentOnlyOpensPdfFiles) {
  // The upper-case ending is accepted as long as the content starts like a PDF.
  std::string upper = add_item("paper", "", "", "5.PDF", "%PDF-1.7 ...");
  ASSERT_TRUE(call_command(t.app, "open_attachment", {{"id", upper}}));
  EXPECT_EQ(t.shell.calls().back(), "open:" + (fs::path(t.root()) / "assets" / "5.PDF").string());

  // Name and content both have to fit: 6.pdf has the ending but holds HTML, and 7.exe starts with
  // %PDF but has the wrong ending.
  std::string fake = add_item("fake", "", "", "6.pdf", "<html>");
  EXPECT_EQ(call_command(t.app, "open_attachment", {{"id", fake}}).error(), "only PDF attachments can be opened");
  std::string exe = add_item("exe", "", "", "7.exe", "%PDF");
  EXPECT_EQ(call_command(t.app, "open_attachment", {{"id", exe}}).error(), "only PDF attachments can be opened");
  // A picture does not count as an attachment, so this item fails earlier, with a different
  // message.
  std::string none = add_item("plain", "8.png", testing::solid_png(1, 1, {0, 0, 0}));
  EXPECT_EQ(call_command(t.app, "open_attachment", {{"id", none}}).error(), "this item has no file");
}

}  // namespace
}  // namespace pebblenook
