/*
 * Sends raw bytes to the save_image command of a test app and checks what a save leaves behind:
 * the item, its files in assets/, the change event and the started Ocr job. The fixture's save()
 * makes the call and waits for the jobs, so a test can read counts and events straight after it,
 * and load() reads the stored item back. The last test calls pdf_preview instead, since only a
 * save that carries a link can turn out to be a duplicate.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "app/capture/save_picture.h"
#include "app/commands/picture_commands.h"
#include "colors/picture.h"
#include "library/assets.h"
#include "library/item.h"
#include "support/command_call.h"
#include "support/pdf.h"
#include "support/pictures.h"
#include "support/test_app.h"

namespace pebblenook {
namespace {

namespace fs = std::filesystem;
using testing::call_command;
using testing::call_raw_command;

struct SaveImageTest : ::testing::Test {
  testing::TestApp t;
  std::atomic<int> ocr_starts{0};
  // The installed job bodies record into this fixture: let them finish first.
  ~SaveImageTest() override { t.jobs.wait_idle(); }

  SaveImageTest() {
    // The job's body is replaced by a counter, so a test sees that a save asked for Ocr without
    // any of it running.
    t.jobs.install(JobId::Ocr, [this](App&) { ++ocr_starts; });
  }

  // A failed load is recorded as a test failure and answered with an empty Item, so the caller's
  // comparisons go on instead of reading an error.
  Item load(const std::string& id) {
    auto locked = t.state.lock();
    auto item = load_item_full(locked.library(), id);
    EXPECT_TRUE(item) << item.error();
    return item ? *item : Item{};
  }
  // Counts the direct entries of assets/. The iterator throws when the folder is missing, so a
  // count of 0 also means that the folder is there.
  size_t asset_count() const {
    size_t n = 0;
    for ([[maybe_unused]] auto& entry : fs::directory_iterator(t.root() + "/assets")) ++n;
    return n;
  }
  std::string save(const std::string& bytes, std::optional<std::string> x_name) {
    std::map<std::string, std::string> headers;
    // With nullopt the header is left out altogether, which is not the same as sending an empty
    // name.
    if (x_name) headers["x-name"] = *x_name;
    auto answer = call_raw_command(t.app, "save_image", bytes, headers);
    EXPECT_TRUE(answer) << answer.error();
    if (!answer) return "";
    // Comparing the whole text pins the answer to these two keys in this order. It also means that
    // save() suits only saves that make a new item.
    EXPECT_EQ(answer->dump(), nlohmann::ordered_json({{"id", (*answer)["id"]}, {"duplicate", false}}).dump());
    t.jobs.wait_idle();
    return (*answer)["id"].get<std::string>();
  }
};

TEST_F(SaveImageTest, PictureBecomesAnImageItemWithItsColours) {
  std::string id = save(testing::solid_png(30, 20, {200, 100, 50}), "My%20Holiday.v2.png");
  Item item = load(id);
  EXPECT_EQ(item.kind, "image");
  // The name is percent-decoded and only its last extension goes, so ".v2" stays.
  EXPECT_EQ(item.title, "My Holiday.v2");
  // 200, 100, 50 is c8, 64, 32 in hexadecimal.
  EXPECT_EQ(item.colors, std::vector<std::string>{"#c86432"});
  ASSERT_FALSE(item.image_path.empty());
  EXPECT_TRUE(item.image_path.ends_with(".png"));
  EXPECT_TRUE(fs::exists(item.image_path));
  auto events = t.items_changed();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload["saved"]["id"], id);
  EXPECT_EQ(events[0].payload["duplicate"], false);
  EXPECT_EQ(events[0].payload["quiet"], false);
  EXPECT_EQ(ocr_starts.load(), 1);
}

TEST_F(SaveImageTest, NamesThatCannotBeTrustedGiveAnEmptyTitle) {
  std::string png = testing::solid_png(2, 2, {1, 2, 3});
  EXPECT_EQ(load(save(png, std::nullopt)).title, "");
  // Raw bytes outside ASCII are not accepted as a name, even when they are valid UTF-8.
  EXPECT_EQ(load(save(png, std::string("caf\xC3\xA9.png"))).title, "");
  // The spaces at the front and the decoded one before ".jpg" are both trimmed.
  EXPECT_EQ(load(save(png, std::string("  spaced%20.jpg"))).title, "spaced");
}

TEST_F(SaveImageTest, PdfBecomesAPdfItemWithItsFirstPage) {
  std::string pdf = testing::make_pdf({testing::PdfPage{}, testing::PdfPage{}});
  std::string id = save(pdf, "Quarterly%20Report.pdf");
  Item item = load(id);
  EXPECT_EQ(item.kind, "pdf");
  EXPECT_EQ(item.title, "Quarterly Report");
  EXPECT_EQ(item.status, "unread");
  ASSERT_TRUE(item.file_path.ends_with(".pdf"));
  EXPECT_EQ(testing::read_file(item.file_path), pdf);
  auto page = decode_image(testing::read_file(item.image_path));
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->width, 900u);
  EXPECT_EQ(page->height, 450u);
  // Read before the further saves below, which would raise the count.
  EXPECT_EQ(ocr_starts.load(), 1);

  // Nothing is left of this name without its extension, so the title falls back to "PDF".
  EXPECT_EQ(load(save(pdf, ".pdf")).title, "PDF");
  // Dropped files carry no link, so the same PDF twice is two items.
  EXPECT_NE(save(pdf, "Quarterly%20Report.pdf"), id);
}

TEST_F(SaveImageTest, UnrenderablePdfIsSavedWithoutAPicture) {
  // The signature alone makes these bytes a PDF. Failing to draw the first page costs the item its
  // picture, not the save.
  std::string id = save("%PDF-1.4 but nothing else", "broken.pdf");
  Item item = load(id);
  EXPECT_EQ(item.kind, "pdf");
  EXPECT_TRUE(item.image_path.empty());
  EXPECT_FALSE(item.file_path.empty());
}

TEST_F(SaveImageTest, Refusals) {
  auto neither = call_raw_command(t.app, "save_image", "just some text", {{"x-name", "notes.txt"}});
  ASSERT_FALSE(neither);
  EXPECT_EQ(neither.error(), "not an image ()");
  // A picture's signature followed by garbage is no picture.
  auto garbage = call_raw_command(t.app, "save_image", "\x89PNG\r\n\x1a\n\x01\x02 not a header", {{"x-name", "a.png"}});
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error(), PICTURE_UNREADABLE);
  EXPECT_EQ(asset_count(), 0u);
  // call_command passes JSON arguments instead of a raw body, so there are no bytes to look at.
  auto json_call = call_command(t.app, "save_image", {{"x-name", "a.png"}});
  ASSERT_FALSE(json_call);
  EXPECT_EQ(json_call.error(), "expected raw image bytes");
  EXPECT_TRUE(t.items_changed().empty());
}

TEST_F(SaveImageTest, SamePdfFromTheSameLinkIsADuplicate) {
  std::string pdf = testing::make_pdf({testing::PdfPage{}});
  auto first = pdf_preview(t.app, pdf, "Paper", "https://example.com/paper.pdf");
  ASSERT_TRUE(first) << first.error();
  size_t files = asset_count();
  // The spaces around the link and its utm_source parameter do not count in the comparison. The
  // file count below shows that the second save left no copy of the PDF or its picture.
  auto second = pdf_preview(t.app, pdf, "Paper", "  https://example.com/paper.pdf?utm_source=x ");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->id, first->id);
  EXPECT_TRUE(second->duplicate);
  EXPECT_EQ(asset_count(), files);
  auto not_pdf = pdf_preview(t.app, "<html>", "x", "");
  ASSERT_FALSE(not_pdf);
  EXPECT_EQ(not_pdf.error(), "not a PDF");
}

}  // namespace
}  // namespace pebblenook
