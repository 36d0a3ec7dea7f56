#include "app/capture/pasted_files.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "core/base64.h"
#include "library/assets.h"
#include "support/command_call.h"
#include "support/hang_guard.h"
#include "support/pictures.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace pebblenook {
namespace {

namespace fs = std::filesystem;
using testing::call_command;

ClipboardContents clipboard(std::string picture, std::string file_list) {
  ClipboardContents contents;
  contents.picture = std::move(picture);
  contents.file_list = std::move(file_list);
  return contents;
}

TEST(PastedFilePaths, AnswersEveryEntryOfTheList) {
  using P = PastedPath;
  struct Case {
    const char* list;
    std::vector<PastedPath> entries;
  };
  const Case cases[] = {
      // text/uri-list: CRLF lines, comments, percent escapes
      {"# copied\r\nfile:///home/a/My%20picture.png\r\nfile:///home/a/b.pdf\r\n",
       {P{"My picture.png", "/home/a/My picture.png", ""}, P{"b.pdf", "/home/a/b.pdf", ""}}},
      // x-special/gnome-copied-files: the operation first, then the files; a trailing NUL
      {"copy\nfile:///tmp/one.png\nfile://localhost/tmp/two.png",
       {P{"one.png", "/tmp/one.png", ""}, P{"two.png", "/tmp/two.png", ""}}},
      {"cut\nFILE:///tmp/%C3%A9t%C3%A9.jpg\0", {P{"été.jpg", "/tmp/été.jpg", ""}}},
      // another computer, another scheme: refused as not on this computer
      {"file://server/share/a.png\nsmb://server/b.png\nhttps://example.com/c.png",
       {P{"a.png", "", PASTED_NOT_LOCAL}, P{"b.png", "", PASTED_NOT_LOCAL}, P{"c.png", "", PASTED_NOT_LOCAL}}},
      // a broken escape, a NUL, a query: an address that can't be read; no "//" or a bare path: no
      // address of a local file
      {"file:///tmp/a%2.png\nfile:///tmp/a%00b.png\nfile:///tmp/a%zz.png\nfile:///tmp/a.png?x\nfile:tmp/d.png\n/tmp/e.png",
       {P{"a%2.png", "", PASTED_BAD_ADDRESS}, P{"a%00b.png", "", PASTED_BAD_ADDRESS},
        P{"a%zz.png", "", PASTED_BAD_ADDRESS}, P{"a.png?x", "", PASTED_BAD_ADDRESS}, P{"d.png", "", PASTED_NOT_LOCAL},
        P{"e.png", "", PASTED_NOT_LOCAL}}},
      // "copy" is a head only on the first line
      {"file:///tmp/f.png\ncopy", {P{"f.png", "/tmp/f.png", ""}, P{"copy", "", PASTED_NOT_LOCAL}}},
  };
  for (const auto& c : cases) EXPECT_EQ(pasted_file_paths(c.list), c.entries) << c.list;
}

TEST(PastedFile, KeepsPicturesAndPdfsByTheirBytesWithinTheBudget) {
  testing::TempDir dir;
  const std::string png = testing::solid_png(3, 2, {1, 2, 3, 255});
  testing::write_file(dir.path() / "shot.png", png);
  testing::write_file(dir.path() / "paper.pdf", "%PDF-1.7\n...");
  testing::write_file(dir.path() / "looks.png", "just text");
  testing::write_file(dir.path() / "garbage.png", "\x89PNG\r\n\x1a\n then no header at all");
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
  EXPECT_EQ(named.error, PASTED_NOT_A_PICTURE);
  // A picture's signature followed by garbage is read, found no picture, and costs the paste nothing.
  const uint64_t before = budget;
  PastedFile garbage = read_pasted_file(dir.path() / "garbage.png", budget);
  EXPECT_EQ(garbage.type, "image/png");
  EXPECT_EQ(garbage.bytes, "");
  EXPECT_EQ(garbage.error, PICTURE_UNREADABLE);
  EXPECT_EQ(budget, before);

  // A folder is no file to save; a missing file says why.
  EXPECT_EQ(read_pasted_file(dir.path(), budget).error, PASTED_NOT_A_FILE);
  EXPECT_NE(read_pasted_file(dir.path() / "gone.png", budget).error.find("(os error 2)"), std::string::npos);

  // What the paste may still read bounds each file: past it, the paste's total is the reason.
  uint64_t small = png.size() - 1;
  PastedFile big = read_pasted_file(dir.path() / "shot.png", small);
  EXPECT_EQ(big.error, PASTED_TOTAL_TOO_LARGE);
  EXPECT_EQ(big.bytes, "");
  EXPECT_EQ(small, png.size() - 1);
}

// Whether anything opened the path since the watch began (inotify reports every open).
struct OpenWatch {
  int fd;
  explicit OpenWatch(const std::string& path) : fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(::inotify_add_watch(fd, path.c_str(), IN_OPEN), 0) << path;
  }
  ~OpenWatch() { ::close(fd); }
  bool opened() {
    char buf[4096];
    return ::read(fd, buf, sizeof buf) > 0;
  }
};

// Every entry of a copied file list is answered: its bytes, or why it was not taken. A path that
// is no regular file is never opened.
TEST(ReadClipboard, AnswersEveryEntryOfAFileList) {
  testing::TestApp t;
  testing::TempDir dir;
  const std::string png = testing::solid_png(2, 2, {9, 9, 9, 255});
  const fs::path d = dir.path();
  testing::write_file(d / "a b.png", png);
  testing::write_file(d / "notes.txt", "hello");
  testing::write_file(d / "paper.pdf", "%PDF-1.7\n...");
  fs::create_directory(d / "x.png");
  fs::create_symlink(d / "notes.txt", d / "link.png");
  fs::create_symlink(d / "a b.png", d / "link-to-picture.png");
  ASSERT_EQ(::mkfifo((d / "pipe.png").c_str(), 0600), 0);
  auto sized = [&](const std::string& name, uint64_t size) {
    testing::write_file(d / name, png.substr(0, 33));
    fs::resize_file(d / name, size);  // sparse: the signature and header, then zeros
  };
  sized("big.png", PASTED_BYTES_LIMIT + 1);
  sized("first.png", 60 << 20);
  sized("second.png", 60 << 20);
  sized("small.png", 1 << 10);
  OpenWatch pipe_opened(d / "pipe.png"), folder_opened(d / "x.png");

  const std::string f = "file://" + d.string() + "/";
  struct Case {
    std::string entry;
    std::string name;
    std::string type;
    std::string error;  // empty: taken with its bytes
  };
  const std::vector<Case> cases = {
      {f + "a%20b.png", "a b.png", "image/png", ""},
      {f + "notes.txt", "notes.txt", "", PASTED_NOT_A_PICTURE},
      {f + "paper.pdf", "paper.pdf", "application/pdf", ""},
      {f + "pipe.png", "pipe.png", "", PASTED_NOT_A_FILE},
      {"file:///dev/zero", "zero", "", PASTED_NOT_A_FILE},
      {f + "x.png", "x.png", "", PASTED_NOT_A_FILE},
      {f + "link.png", "link.png", "", PASTED_NOT_A_PICTURE},
      {f + "link-to-picture.png", "link-to-picture.png", "image/png", ""},
      {f + "gone.png", "gone.png", "", "No such file or directory (os error 2)"},
      {"file://server" + d.string() + "/a.png", "a.png", "", PASTED_NOT_LOCAL},
      {f + "a%00b.png", "a%00b.png", "", PASTED_BAD_ADDRESS},
      {f + "a%2", "a%2", "", PASTED_BAD_ADDRESS},
      {f + "big.png", "big.png", "image/png", PASTED_FILE_TOO_LARGE},
      {f + "first.png", "first.png", "image/png", ""},
      // The paste's 100 MB hold the first 60 MiB file; the next is refused for the paste's total,
      // and a small file after it still fits.
      {f + "second.png", "second.png", "image/png", PASTED_TOTAL_TOO_LARGE},
      {f + "small.png", "small.png", "image/png", ""},
  };
  std::string list = "copy";
  for (const auto& c : cases) list += "\n" + c.entry;
  t.shell.set_clipboard_contents(clipboard("", list));
  auto answer = call_command(t.app, "read_clipboard");
  ASSERT_TRUE(answer) << answer.error();
  const auto& files = (*answer)["files"];
  ASSERT_EQ(files.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    const auto& e = files[i];
    EXPECT_EQ(e.value("name", "?"), c.name) << c.entry;
    EXPECT_EQ(e.value("type", "?"), c.type) << c.entry;
    EXPECT_EQ(e.value("error", ""), c.error) << c.entry;
    EXPECT_EQ(e.contains("data"), c.error.empty()) << c.entry;
  }
  EXPECT_EQ(decode_base64(files[0]["data"].get<std::string>()), png);
  EXPECT_EQ(decode_base64(files[13]["data"].get<std::string>()).value_or("").size(), 60u << 20);
  EXPECT_FALSE(pipe_opened.opened());
  EXPECT_FALSE(folder_opened.opened());
}

// Of a thousand files the first hundred are read; every other one is answered as too many.
TEST(ReadClipboard, AThousandFilesAreAllAnswered) {
  testing::TestApp t;
  testing::TempDir dir;
  const std::string png = testing::solid_png(1, 1, {1, 2, 3, 255});
  std::string list;
  for (int i = 0; i < 1000; ++i) {
    testing::write_file(dir.path() / (std::to_string(i) + ".png"), png);
    list += "file://" + (dir.path() / (std::to_string(i) + ".png")).string() + "\r\n";
  }
  t.shell.set_clipboard_contents(clipboard("", list));
  auto answer = call_command(t.app, "read_clipboard");
  ASSERT_TRUE(answer) << answer.error();
  const auto& files = (*answer)["files"];
  ASSERT_EQ(files.size(), 1000u);
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(files[i]["name"], std::to_string(i) + ".png");
    EXPECT_EQ(files[i].contains("data"), i < PASTED_FILES_LIMIT) << i;
    if (i >= PASTED_FILES_LIMIT) {
      EXPECT_EQ(files[i].value("error", ""), PASTED_TOO_MANY) << i;
    }
  }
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
  EXPECT_EQ(pipe.error, PASTED_NOT_A_FILE);
  EXPECT_EQ(device.error, PASTED_NOT_A_FILE);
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
  t.shell.set_clipboard_contents(clipboard(png, "file://" + (dir.path() / "notes.txt").string()));
  auto picture = call_command(t.app, "read_clipboard");
  ASSERT_TRUE(picture) << picture.error();
  ASSERT_EQ((*picture)["files"].size(), 1u);
  EXPECT_EQ((*picture)["files"][0]["type"], "image/png");
  EXPECT_EQ(decode_base64((*picture)["files"][0]["data"].get<std::string>()), png);

  // Bytes that are no picture the program reads are not offered as one.
  t.shell.set_clipboard_contents(clipboard("<svg/>", ""));
  EXPECT_EQ(call_command(t.app, "read_clipboard")->dump(), R"({"files":[]})");
  // A picture's signature followed by garbage is refused, with the reason.
  t.shell.set_clipboard_contents(clipboard("\x89PNG\r\n\x1a\n garbage", ""));
  EXPECT_EQ(call_command(t.app, "read_clipboard")->dump(),
            R"({"files":[{"name":"","type":"image/png","error":")" + std::string(PICTURE_UNREADABLE) + R"("}]})");

  // With no file to answer, a list of links only and the text go to the page, for a link or a note.
  ClipboardContents words;
  words.file_list = "https://example.com/a\r\n";
  words.text = "https://example.com/a";
  t.shell.set_clipboard_contents(words);
  EXPECT_EQ(call_command(t.app, "read_clipboard")->dump(),
            R"({"files":[],"uri_list":"https://example.com/a\r\n","text":"https://example.com/a"})");

  // A picture or a list the clipboard refused to take for its size is answered with the reason.
  ClipboardContents refused;
  refused.picture_type = "image/webp";
  refused.picture_too_large = true;
  t.shell.set_clipboard_contents(refused);
  EXPECT_EQ(call_command(t.app, "read_clipboard")->dump(),
            R"({"files":[{"name":"","type":"image/webp","error":")" + std::string(PASTED_FILE_TOO_LARGE) + R"("}]})");
  t.shell.set_clipboard_contents(ClipboardContents{.file_list_too_large = true});
  EXPECT_EQ(call_command(t.app, "read_clipboard")->dump(),
            R"({"files":[{"name":"","type":"","error":")" + std::string(PASTED_TOO_MANY) + R"("}]})");

  t.shell.set_clipboard_contents(clipboard(
      "", "copy\nfile://" + (dir.path() / "a%20b.png").string() + "\nfile://" + (dir.path() / "notes.txt").string()));
  auto files = call_command(t.app, "read_clipboard");
  ASSERT_TRUE(files) << files.error();
  const auto& list = (*files)["files"];
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["name"], "a b.png");
  EXPECT_EQ(list[0]["type"], "image/png");
  EXPECT_EQ(decode_base64(list[0]["data"].get<std::string>()), png);
  EXPECT_EQ(list[1].dump(), R"({"name":"notes.txt","type":"","error":"Only pictures and PDFs can be pasted."})");
}

}  // namespace
}  // namespace pebblenook
