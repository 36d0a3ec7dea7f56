#include "app/capture/pasted_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "core/base64.h"
#include "support/command_call.h"
#include "support/hang_guard.h"
#include "support/pictures.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace pebblenook {
namespace {

namespace fs = std::filesystem;
using testing::call_command;

TEST(PastedFilePaths, TakesOnlyLocalFileAddresses) {
  struct Case {
    const char* list;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      // text/uri-list: CRLF lines, comments, percent escapes
      {"# copied\r\nfile:///home/a/My%20picture.png\r\nfile:///home/a/b.pdf\r\n",
       {"/home/a/My picture.png", "/home/a/b.pdf"}},
      // x-special/gnome-copied-files: the operation first, then the files; a trailing NUL
      {"copy\nfile:///tmp/one.png\nfile://localhost/tmp/two.png", {"/tmp/one.png", "/tmp/two.png"}},
      {"cut\nFILE:///tmp/%C3%A9t%C3%A9.jpg\0", {"/tmp/été.jpg"}},
      // another computer, another scheme, a broken escape, a NUL, a query: left out
      {"file://server/share/a.png\nsmb://server/a.png\nhttps://example.com/a.png", {}},
      {"file:///tmp/a%2.png\nfile:///tmp/a%00b.png\nfile:///tmp/a.png?x\nfile:tmp/a.png\n/tmp/a.png", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(pasted_file_paths(c.list), c.paths) << c.list;

  std::string many;
  for (int i = 0; i < 150; ++i) many += "file:///tmp/" + std::to_string(i) + ".png\n";
  EXPECT_EQ(pasted_file_paths(many).size(), PASTED_FILES_LIMIT);
}

TEST(PastedFile, KeepsPicturesAndPdfsByTheirBytesWithinTheBudget) {
  testing::TempDir dir;
  const std::string png = testing::solid_png(3, 2, {1, 2, 3, 255});
  testing::write_file(dir.path() / "shot.png", png);
  testing::write_file(dir.path() / "paper.pdf", "%PDF-1.7\n...");
  testing::write_file(dir.path() / "looks.png", "just text");
  uint64_t budget = PASTED_BYTES_LIMIT;

  PastedFile shot = read_pasted_file(dir.path() / "shot.png", budget);
  EXPECT_EQ(shot.name, "shot.png");
  EXPECT_EQ(shot.type, "image/png");
  EXPECT_EQ(shot.bytes, png);
  EXPECT_EQ(budget, PASTED_BYTES_LIMIT - png.size());
  EXPECT_EQ(read_pasted_file(dir.path() / "paper.pdf", budget).type, "application/pdf");

  PastedFile named = read_pasted_file(dir.path() / "looks.png", budget);
  EXPECT_EQ(named.type, "");
  EXPECT_EQ(named.bytes, "");

  // A folder is no file to save; a missing file says why.
  EXPECT_EQ(read_pasted_file(dir.path(), budget).type, "");
  EXPECT_NE(read_pasted_file(dir.path() / "gone.png", budget).error.find("(os error 2)"), std::string::npos);

  // What the paste may still read bounds each file.
  uint64_t small = png.size() - 1;
  PastedFile big = read_pasted_file(dir.path() / "shot.png", small);
  EXPECT_EQ(big.error, PASTED_FILE_TOO_LARGE);
  EXPECT_EQ(big.bytes, "");
  EXPECT_EQ(small, png.size() - 1);
}

TEST(PastedFile, NeverWaitsOnAPipeOrReadsADevice) {
  testing::TempDir dir;
  const std::string fifo = dir.path() / "pipe.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  PastedFile pipe, device;
  bool done = testing::finishes_within(std::chrono::seconds(60), [fifo, &pipe, &device] {
    uint64_t budget = PASTED_BYTES_LIMIT;
    pipe = read_pasted_file(fifo, budget);
    device = read_pasted_file("/dev/zero", budget);
  });
  ASSERT_TRUE(done);
  EXPECT_EQ(pipe.type, "");
  EXPECT_EQ(device.type, "");
  EXPECT_EQ(device.bytes, "");
}

TEST(ReadClipboard, AnswersThePictureElseTheFilesOfTheList) {
  testing::TestApp t;
  testing::TempDir dir;
  const std::string png = testing::solid_png(2, 2, {9, 9, 9, 255});
  testing::write_file(dir.path() / "a b.png", png);
  testing::write_file(dir.path() / "notes.txt", "hello");

  // Nothing on the clipboard: no files.
  auto none = call_command(t.app, "read_clipboard");
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(none->dump(), R"({"files":[]})");

  // A picture wins over a file list offered with it.
  t.shell.set_clipboard_contents({png, "file://" + (dir.path() / "notes.txt").string()});
  auto picture = call_command(t.app, "read_clipboard");
  ASSERT_TRUE(picture) << picture.error();
  ASSERT_EQ((*picture)["files"].size(), 1u);
  EXPECT_EQ((*picture)["files"][0]["type"], "image/png");
  EXPECT_EQ(decode_base64((*picture)["files"][0]["data"].get<std::string>()), png);

  // Bytes that are no picture the program reads are not offered as one.
  t.shell.set_clipboard_contents({"<svg/>", ""});
  EXPECT_EQ(call_command(t.app, "read_clipboard")->dump(), R"({"files":[]})");

  t.shell.set_clipboard_contents(
      {"", "copy\nfile://" + (dir.path() / "a%20b.png").string() + "\nfile://" + (dir.path() / "notes.txt").string()});
  auto files = call_command(t.app, "read_clipboard");
  ASSERT_TRUE(files) << files.error();
  const auto& list = (*files)["files"];
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["name"], "a b.png");
  EXPECT_EQ(list[0]["type"], "image/png");
  EXPECT_EQ(decode_base64(list[0]["data"].get<std::string>()), png);
  EXPECT_EQ(list[1].dump(), R"({"name":"notes.txt","type":""})");
}

}  // namespace
}  // namespace pebblenook
