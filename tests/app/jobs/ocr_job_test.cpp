/*
 * Runs the OCR job over temporary libraries and checks the text in the item files, the ocr_done
 * flag in the index, the error lines and the events. No real engine is involved: the generated
 * pictures have sizes that tell a fake recognizer what to answer. Most tests add items, run the
 * job on the calling thread and read the results back, from the item file through ocr_of and from
 * the index through ocr_done, since the two can differ. Others change the library from inside the
 * recognizer, to see what the job does when an item appears, vanishes or changes place while its
 * picture is being read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "app/app.h"
#include "app/jobs/ocr_job.h"
#include "markdown/item_file.h"
#include "ocr/fake_recognizer.h"
#include "support/pdf.h"
#include "support/pictures.h"
#include "support/test_app.h"

namespace pebblenook {
namespace {

using testing::FakeRecognizer;
using testing::TestApp;

// The fake reads a picture's width as the text it shows: 50 "alpha", 60 "beta", 70 nothing,
// 80 a failing engine. PDF pages (1,600 wide) show "page" and their height.
Result<std::string> by_size(const Picture& picture) {
  switch (picture.width) {
    case 50: return std::string("alpha");
    // The line break shows how text is stored: the item ends up with "beta line", on one line.
    case 60: return std::string("beta\nline");
    case 70: return std::string("");
    case 80: return make_error("engine broke");
    case 1600: return "page " + std::to_string(picture.height);
    // An unplanned width is an error, so a picture that reached the engine resized would show up
    // as a failed item.
    default: return make_error("unexpected picture");
  }
}

std::filesystem::path asset(TestApp& t, const std::string& name) {
  return std::filesystem::path(t.root()) / "assets" / name;
}

// Empty bytes write no file, which gives an item whose picture is missing. The kind decides which
// field holds the name: file for "pdf", image_file for the rest.
std::string add_file_item(TestApp& t, const std::string& kind, const std::string& file, const std::string& bytes,
                          const std::string& title = "") {
  if (!bytes.empty()) testing::write_file(asset(t, file), bytes);
  ItemFile item;
  item.kind = kind;
  item.title = title.empty() ? file : title;
  (kind == "pdf" ? item.file : item.image_file) = file;
  return t.add_item(item);
}

// An empty string means the file was dealt with and gave no text; nullopt means no text was ever
// recorded. An unreadable item also gives nullopt, but fails the test first.
std::optional<std::string> ocr_of(TestApp& t, const std::string& id) {
  auto item = read_item_file(t.root(), id);
  EXPECT_TRUE(item) << id;
  return item ? item->ocr : std::nullopt;
}

// Reads the flag from the index, not from the item file. Returns -1 when the query fails or the
// item has no row, so neither can pass for 0 or 1.
int ocr_done(TestApp& t, const std::string& id) {
  auto lock = t.state.lock();
  auto stmt = lock->db.prepare("SELECT ocr_done FROM items WHERE id = ?1");
  stmt->bind(1, id);
  auto row = stmt->step();
  return row && *row ? stmt->column_int(0) : -1;
}

// Replaces four follow-up jobs with stubs that note their start. The stubs keep a pointer to this
// object, so the jobs must be idle before it is destroyed; the mutex guards the list against jobs
// on other threads.
struct StartedJobs {
  std::vector<JobId> order;
  std::mutex mu;
  void install(Jobs& jobs) {
    for (JobId id : {JobId::SemanticIndex, JobId::Caption, JobId::SiteIcons, JobId::Colors})
      jobs.install(id, [this, id](App&) {
        std::lock_guard lock(mu);
        order.push_back(id);
      });
  }
  size_t count() {
    std::lock_guard lock(mu);
    return order.size();
  }
};

std::string run_capturing_stderr(TestApp& t, TextRecognizer& recognizer) {
  ::testing::internal::CaptureStderr();
  ocr_job(t.app, recognizer);
  // Jobs started by ocr_job must end before the capture does, so that their output is included and
  // their starts are counted.
  t.jobs.wait_idle();
  return ::testing::internal::GetCapturedStderr();
}

TEST(OcrJob, EveryPictureAndPdfGetsItsTextOrTheEmptyText) {
  TestApp t;
  StartedJobs started;
  started.install(t.jobs);
  const std::string alpha = add_file_item(t, "image", "alpha.png", testing::solid_png(50, 30, {0, 0, 0}));
  const std::string beta =
      add_file_item(t, "image", "beta.jpg", testing::jpeg_bytes(testing::solid_picture(60, 30, {0, 0, 0})));
  const std::string blank = add_file_item(t, "image", "blank.png", testing::solid_png(70, 30, {0, 0, 0}));
  const std::string broken = add_file_item(t, "image", "broken.png", testing::solid_png(80, 30, {0, 0, 0}));
  const std::string garbage = add_file_item(t, "image", "garbage.png", "not a picture");
  const std::string missing = add_file_item(t, "image", "missing.png", "");
  // Pages are rendered 1600 pixels wide, so 200 points scale by 8: heights of 100 and 50 points
  // become 800 and 400 pixels. The texts of the two pages are joined by a blank line.
  const std::string pdf = add_file_item(t, "pdf", "two.pdf", testing::make_pdf({{200, 100}, {200, 50}}));
  const std::string bad_pdf = add_file_item(t, "pdf", "bad.pdf", "not a pdf");
  ItemFile bookmark;
  bookmark.kind = "bookmark";
  bookmark.url = "https://example.com/";
  bookmark.title = "a bookmark";
  const std::string other = t.add_item(bookmark);
  FakeRecognizer fake(by_size);
  // Taken before the run, to compare the item file byte for byte afterwards.
  const std::string missing_file = testing::read_file(t.files.items() / (missing + ".md"));

  std::string err = run_capturing_stderr(t, fake);
  EXPECT_EQ(ocr_of(t, alpha), "alpha");
  EXPECT_EQ(ocr_of(t, beta), "beta line");
  EXPECT_EQ(ocr_of(t, pdf), "page 800\n\npage 400");
  // Pictures without text and files that failed both get the empty text, so the stored value does
  // not tell them apart. Only the error output does.
  for (const std::string& id : {blank, broken, garbage, bad_pdf}) EXPECT_EQ(ocr_of(t, id), "") << id;
  // A picture that is not there is done in the index alone: its item file stays as it was.
  EXPECT_EQ(testing::read_file(t.files.items() / (missing + ".md")), missing_file);
  EXPECT_EQ(ocr_of(t, other), std::nullopt);
  for (const std::string& id : {alpha, beta, blank, broken, garbage, missing, bad_pdf, pdf})
    EXPECT_EQ(ocr_done(t, id), 1) << id;

  EXPECT_NE(err.find("ocr failed for " + broken + ": engine broke\n"), std::string::npos) << err;
  // Decoding the same bytes here yields the expected reason, so the test does not repeat the
  // decoder's wording.
  EXPECT_NE(err.find("ocr failed for " + garbage + ": " + decode_image("not a picture").error() + "\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("ocr failed for " + missing + ": "), std::string::npos) << err;
  EXPECT_NE(err.find("ocr failed for " + bad_pdf + ": "), std::string::npos) << err;
  EXPECT_EQ(err.find("ocr failed for " + blank), std::string::npos) << err;

  auto events = t.items_changed();
  ASSERT_EQ(events.size(), 1u);
  // The three are alpha, beta and the PDF: items that got an empty text are not counted.
  EXPECT_EQ(events[0].payload.dump(), R"({"saved":null,"duplicate":false,"synced":3,"quiet":true})");
  // Only the number of starts is checked, not which jobs they were or in what order.
  EXPECT_EQ(started.count(), 4u);

  // Everything is done, the failures included: a second run recognises nothing.
  const size_t calls = fake.sizes().size();
  // No output means that the failed items were not tried again. The event count below is still 1
  // because the first run's event remains in the list.
  EXPECT_EQ(run_capturing_stderr(t, fake), "");
  EXPECT_EQ(fake.sizes().size(), calls);
  EXPECT_EQ(t.items_changed().size(), 1u);
}

TEST(OcrJob, RunWithoutTextAnnouncesNothing) {
  TestApp t;
  StartedJobs started;
  started.install(t.jobs);
  add_file_item(t, "image", "blank.png", testing::solid_png(70, 30, {0, 0, 0}));
  add_file_item(t, "image", "broken.png", testing::solid_png(80, 30, {0, 0, 0}));
  FakeRecognizer fake(by_size);
  run_capturing_stderr(t, fake);
  // Both pictures reached the engine, so the silence is due to their results and not to a skipped
  // run.
  EXPECT_EQ(fake.sizes().size(), 2u);
  EXPECT_TRUE(t.items_changed().empty());
  EXPECT_EQ(started.count(), 0u);
}

TEST(OcrJob, FilesOverOneHundredMebibytesAreNotRead) {
  TestApp t;
  // Too big by one byte: never read (the file is sparse, so it costs no disk).
  const std::string big = add_file_item(t, "image", "big.png", "x");
  std::filesystem::resize_file(asset(t, "big.png"), kOcrMaxFileBytes + 1);
  // Exactly at the limit: a real picture padded with zeros after its end, read and recognised.
  std::string png = testing::solid_png(50, 30, {0, 0, 0});
  png.resize(kOcrMaxFileBytes, '\0');
  const std::string limit = add_file_item(t, "image", "limit.png", png);
  FakeRecognizer fake(by_size);

  std::string err = run_capturing_stderr(t, fake);
  // A file over the limit is finished like any other failure, with an empty text and an error
  // line.
  EXPECT_EQ(ocr_of(t, big), "");
  EXPECT_NE(err.find("ocr failed for " + big + ": too big to scan\n"), std::string::npos) << err;
  EXPECT_EQ(ocr_of(t, limit), "alpha");
}

TEST(OcrJob, FileKindComesFromTheFileName) {
  struct Case {
    std::string_view name;
    bool pdf;
  };
  // The name must end in ".pdf", in any case, with something before the dot. So ".pdf" is not a
  // PDF name, and "a.pdf.png" goes by its last extension.
  for (const Case& c : {Case{"a.pdf", true}, Case{"scan.PDF", true}, Case{"x.PdF", true}, Case{".pdf", false},
                        Case{"pdf", false}, Case{"a.pdfx", false}, Case{"a.pdf.png", false}, Case{"a.", false}})
    EXPECT_EQ(is_pdf_file_name(c.name), c.pdf) << c.name;

  TestApp t;
  const std::string pdf_bytes = testing::make_pdf({{200, 100}});
  // The item's kind is set against its file name on purpose. An "image" named scan.PDF is read as
  // a PDF, while a "pdf" named document goes to the picture decoder and fails there.
  const std::string picture_as_pdf = add_file_item(t, "image", "scan.PDF", pdf_bytes);
  const std::string pdf_without_extension = add_file_item(t, "pdf", "document", pdf_bytes);
  FakeRecognizer fake(by_size);
  std::string err = run_capturing_stderr(t, fake);
  EXPECT_EQ(ocr_of(t, picture_as_pdf), "page 800");
  EXPECT_EQ(ocr_of(t, pdf_without_extension), "");
  EXPECT_NE(err.find("ocr failed for " + pdf_without_extension + ": " + decode_image(pdf_bytes).error()),
            std::string::npos)
      << err;
}

TEST(OcrJob, LongPdfGivesItsFirstThirtyPagesWithText) {
  // Page i (from 1) is 200 points wide and i points tall, so it renders 1600 x 8*i pixels; every
  // third page shows no text.
  std::vector<testing::PdfPage> pages;
  for (int i = 1; i <= 45; ++i) pages.push_back({200, static_cast<double>(i), 0, ""});
  FakeRecognizer fake([](const Picture& page) -> Result<std::string> {
    // Undoes the scaling: page 4 is 4 points tall, arrives 32 pixels high, and 32 / 8 gives 4
    // again.
    uint32_t number = page.height / 8;
    if (number % 3 == 0) return std::string();
    return "p" + std::to_string(number);
  });
  auto text = ocr_file_bytes("long.pdf", testing::make_pdf(pages), fake);
  ASSERT_TRUE(text) << text.error();
  // Pages without text leave no gap, so the result begins "p4", blank line, "p5", blank line,
  // "p7". It holds 18 texts from 30 pages: the limit counts the pages looked at, not those with
  // text.
  std::string expected;
  for (int i = 3; i <= 30; ++i)  // pages 1 and 2 are too short to hold text
    if (i % 3 != 0) expected += (expected.empty() ? "p" : "\n\np") + std::to_string(i);
  EXPECT_EQ(*text, expected);
  // Pages 1 and 2 render below the 20-pixel height that recognition needs: they never reach the engine.
  EXPECT_EQ(fake.sizes().size(), 28u);
  // The last picture is 240 pixels high, which is page 30, so pages 31 to 45 were never
  // recognised.
  EXPECT_EQ(fake.sizes().back(), std::make_pair(1600u, 240u));

  // The first failing page fails the whole file.
  FakeRecognizer failing([](const Picture& page) -> Result<std::string> {
    // Page 3 has already given its text by now. That text is dropped: the caller gets the error
    // and no partial result.
    if (page.height == 8 * 4) return make_error("page four broke");
    return std::string("text");
  });
  auto failed = ocr_file_bytes("long.pdf", testing::make_pdf(pages), failing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "page four broke");

  // A PDF without pages is a success with empty text, not a failure.
  FakeRecognizer unused(by_size);
  auto empty = ocr_file_bytes("empty.pdf", testing::make_pdf({}), unused);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, "");
}

TEST(OcrJob, ItemsSavedDuringARunAreTakenByItsNextQuery) {
  TestApp t;
  const std::string first = add_file_item(t, "image", "alpha.png", testing::solid_png(50, 30, {0, 0, 0}));
  std::string later;
  int runs = 0;
  bool started_again = false;
  FakeRecognizer fake([&](const Picture& picture) {
    // The id doubles as a guard: once it is set, later pictures add nothing, so just one item is
    // saved during the run.
    if (later.empty()) {
      later = add_file_item(t, "image", "beta.png", testing::solid_png(60, 30, {0, 0, 0}), "saved meanwhile");
      // Noted here because the job is no longer running once wait_idle returns.
      started_again = t.jobs.running(JobId::Ocr);
      start_ocr_job(t.app);  // already running: one more run follows this one
    }
    return by_size(picture);
  });
  // Routes the real start path to the fake recognizer and counts the runs. The function refers to
  // locals of this test, so wait_idle has to come before the test ends.
  t.jobs.install(JobId::Ocr, [&](App& app) {
    ++runs;
    ocr_job(app, fake);
  });
  start_ocr_job(t.app);
  t.jobs.wait_idle();
  EXPECT_EQ(runs, 2);  // the item saved meanwhile was taken by the first run; the second finds nothing
  EXPECT_TRUE(started_again);
  EXPECT_EQ(ocr_of(t, first), "alpha");
  ASSERT_FALSE(later.empty());
  EXPECT_EQ(ocr_of(t, later), "beta line");
  // Two pictures over two runs: neither was recognised twice.
  EXPECT_EQ(fake.sizes().size(), 2u);
}

TEST(OcrJob, AnItemThatCouldNotBeWrittenIsTriedByTheNextRunOnly) {
  TestApp t;
  const std::string id = add_file_item(t, "image", "alpha.png", testing::solid_png(50, 30, {0, 0, 0}));
  const auto item_path = t.files.items() / (id + ".md");
  const std::string saved = testing::read_file(item_path);
  // The item file vanishes while its picture is recognised: nothing is written, and the run ends
  // instead of trying the same item again and again.
  FakeRecognizer fake([&](const Picture& picture) {
    std::filesystem::remove(item_path);
    return by_size(picture);
  });
  ocr_job(t.app, fake);
  EXPECT_EQ(fake.sizes().size(), 1u);
  // The flag stays 0 because the text was not stored, which is what lets a later run find the item
  // again.
  EXPECT_EQ(ocr_done(t, id), 0);
  EXPECT_TRUE(t.items_changed().empty());

  testing::write_file(item_path, saved);
  // A fresh recognizer is needed, since the first one would delete the restored item file again.
  FakeRecognizer second(by_size);
  ocr_job(t.app, second);
  EXPECT_EQ(second.sizes().size(), 1u);
  EXPECT_EQ(ocr_of(t, id), "alpha");
  EXPECT_EQ(ocr_done(t, id), 1);
}

TEST(OcrJob, TextIsNotWrittenIntoALibraryOpenedMeanwhile) {
  TestApp t;
  ItemFile item;
  item.kind = "image";
  item.title = "same title";
  item.image_file = "alpha.png";
  // Both libraries are given this same item, and a fixed creation time keeps the clock from making
  // a difference. The ids must match, as asserted below, or a lookup by id alone would be enough
  // to pass.
  item.created_at = 1'700'000'000'000;
  testing::write_file(asset(t, "alpha.png"), testing::solid_png(50, 30, {0, 0, 0}));
  const std::string id = t.add_item(item);

  // A second library holding an item with the very same id.
  testing::TestLibrary other_files;
  Library other = other_files.open();
  auto other_id = create_item_file(other, item);
  ASSERT_TRUE(other_id);
  ASSERT_EQ(*other_id, id);

  FakeRecognizer fake([&](const Picture& picture) {
    auto lock = t.state.lock();
    // The swap happens once, while the first library is still open; a second pass would move from
    // an emptied object. When the text comes back, its id exists in the library now open, but
    // belongs to a different item.
    if (same_path(lock->root, t.root())) lock.replace_library(std::move(other));
    return by_size(picture);
  });
  ocr_job(t.app, fake);
  EXPECT_EQ(fake.sizes().size(), 1u);
  auto in_other = read_item_file(other_files.root(), id);
  ASSERT_TRUE(in_other);
  EXPECT_EQ(in_other->ocr, std::nullopt);
  // The text goes to neither library: not to the one now open, nor to the one the picture came
  // from.
  EXPECT_EQ(ocr_of(t, id), std::nullopt);
  EXPECT_TRUE(t.items_changed().empty());
}

}  // namespace
}  // namespace pebblenook
