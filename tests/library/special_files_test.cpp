// Whatever stands in items/ besides plain item files (devices, FIFOs, sockets, links) must never
// stall, exhaust or leak through the index sync and the commands that read item files.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "library/index_sync.h"
#include "markdown/item_file.h"
#include "support/command_call.h"
#include "support/test_app.h"

namespace pebblenook {
namespace {

namespace fs = std::filesystem;
using testing::call_command;
using testing::read_file;
using testing::write_file;
using testing::write_item;

int64_t count(const Library& lib, const std::string& sql) { return lib.db.query_int(sql).value(); }

// Scans and syncs as two steps, the way a later pass does on an open library. A failed scan
// returns before the index is touched.
Result<int64_t> rescan(Library& lib) {
  auto listing = scan_item_files((fs::path(lib.root) / "items").string());
  if (!listing) return make_error(listing.error());
  return sync_index_with_files(lib, *listing);
}

// Moves on by one character after each hit, so overlapping matches count too: "aa" occurs twice in
// "aaa". An exact count lets a test catch a message that is repeated as well as one that is
// absent.
size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Leaves a socket file at the path: bind creates it, and closing the descriptor does not remove
// it. A failed ASSERT here ends only this helper, not the test that called it.
void make_socket(const fs::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Strictly less, because strcpy also writes the terminating zero into sun_path.
  ASSERT_LT(path.string().size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
}

// Plants in <library>/items one of each: a FIFO (reading it would wait forever), a link to
// /dev/zero (endless), a socket, a link to a file outside the library, a link to a note elsewhere
// inside the library, a dangling link and a plain note.
void plant_special_files(const fs::path& library, const fs::path& outside) {
  const fs::path items = library / "items";
  fs::create_directories(items);
  fs::create_directories(library / "notes");
  write_item(items, "plain", "title: \"Plain\"", "plain body");
  ASSERT_EQ(::mkfifo((items / "fifo.md").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", items / "zero.md");
  make_socket(items / "sock.md");
  // The text is compared byte for byte later, to show that no command wrote through the link.
  write_file(outside, "---\nkind: note\ntitle: \"Secret\"\n---\nnot the library's\n");
  fs::create_symlink(outside, items / "out.md");
  write_item(library / "notes", "kept", "title: \"Linked\"", "linked body");
  // A relative target is resolved from the folder of the link, so this leads from items/ to
  // notes/kept.md, still inside the library.
  fs::create_symlink("../notes/kept.md", items / "linked.md");
  fs::create_symlink("nowhere.md", items / "dangling.md");
}

TEST(SpecialFiles, OpenIndexesOnlyRegularFilesInsideTheLibraryAndSaysEachSkipOnce) {
  testing::TestLibrary files;
  const fs::path items = files.items();
  const fs::path outside = files.dir / "outside.md";
  plant_special_files(files.dir / "library", outside);
  ::testing::internal::CaptureStderr();
  auto lib = open_library(files.root(), files.data());
  std::string first = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(lib) << lib.error();
  // The two rows are the plain note and the link that stays inside the library. The linked note is
  // indexed under the link's name, "linked", not under "kept", the name of its target.
  EXPECT_EQ(count(*lib, "SELECT count(*) FROM items"), 2);
  EXPECT_EQ(count(*lib, "SELECT count(*) FROM items WHERE id IN ('plain', 'linked')"), 2);
  struct Skip {
    const char* name;
    const char* reason;
  } skips[] = {
      {"fifo.md", "not a regular file"},
      {"zero.md", "not a regular file"},
      {"sock.md", "not a regular file"},
      {"out.md", "a link that leads out of the library"},
  };
  // The whole line is matched, path, reason and newline, so a skip reported with another reason
  // fails as well.
  for (const auto& s : skips)
    EXPECT_EQ(occurrences(first, "skipping " + (items / s.name).string() + ": " + s.reason + "\n"), 1u)
        << s.name << "\n"
        << first;

  // Later passes (a rescan at every focus gain) stay quiet about the same files.
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(rescan(*lib));
  // Gives the target of out.md a new time stamp, five seconds ahead. A changed target must not
  // bring the skip message back.
  fs::last_write_time(outside, fs::file_time_type::clock::now() + std::chrono::seconds(5));
  ASSERT_TRUE(rescan(*lib));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// The call on the FIFO must also return: opening one for reading with no writer would block the
// test. Besides the refusals, the checks afterwards make sure that the files were left as they
// were.
TEST(SpecialFiles, CommandsRefuseSpecialFilesAndLinksLeadingOut) {
  testing::TestApp app;
  const fs::path outside = app.files.dir / "outside.md";
  plant_special_files(app.files.dir / "library", outside);
  for (const char* id : {"fifo", "zero", "out", "sock"}) {
    auto r = call_command(app.app, "update_item", {{"id", id}, {"patch", {{"title", "x"}}}});
    EXPECT_FALSE(r) << id;
  }
  EXPECT_EQ(read_file(outside), "---\nkind: note\ntitle: \"Secret\"\n---\nnot the library's\n");
  // symlink_status looks at the entry itself and does not follow links. A save that renamed a new
  // file over the FIFO or the link would show up here as a regular file.
  EXPECT_EQ(fs::symlink_status(app.files.items() / "fifo.md").type(), fs::file_type::fifo);
  EXPECT_EQ(fs::symlink_status(app.files.items() / "out.md").type(), fs::file_type::symlink);
}

TEST(ItemFileReading, RefusalsAndTheSizeLimit) {
  testing::TempDir dir;
  const std::string root = (dir / "lib").string();
  fs::create_directories(dir / "lib" / "items");
  // The limit is inclusive: a file of exactly MAX_ITEM_FILE_BYTES is read, and one byte more is
  // refused. The error text below gives that size as 33554433, so the limit is 33554432 bytes, or
  // 32 MiB.
  write_file(dir / "lib" / "items" / "edge.md", std::string(MAX_ITEM_FILE_BYTES, 'a'));
  write_file(dir / "lib" / "items" / "big.md", std::string(MAX_ITEM_FILE_BYTES + 1, 'a'));
  fs::create_directories(dir / "lib" / "items" / "folder.md");
  // A device reports a size of 0, so a check of the size alone would let it pass and the read
  // would never reach an end.
  fs::create_symlink("/dev/zero", dir / "lib" / "items" / "zero.md");
  struct Case {
    const char* name;
    std::string error;  // empty: read
  } cases[] = {
      {"edge.md", ""},
      {"big.md", "33554433 bytes is too big for an item"},
      {"folder.md", "not a regular file"},
      {"zero.md", "not a regular file"},
      {"missing.md", "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto bytes = read_item_bytes(root, root + "/items/" + c.name);
    EXPECT_EQ(bytes ? std::string() : bytes.error(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace pebblenook
