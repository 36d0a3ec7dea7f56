/*
 * Checks how unsaved typing survives as item files in a recovered folder. Drafts go into
 * write_recovered_copies together with the places to try and a fixed time, and the returned paths
 * are compared with what is then on the disk. The tests follow a copy through its life: naming,
 * the fallback from data folder to library to standard error, the reserved room on a full disk,
 * and the listing of copies until they are marked seen. The last test drives the same path through
 * the app's commands, where asking for the notice is what turns kept drafts into copies.
 */
#include "app/recovered_copies.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "markdown/item_file.h"
#include "support/command_call.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace pebblenook {
namespace {

namespace fs = std::filesystem;
using testing::call_command;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr int64_t kNow = 1'766'000'000'000;  // 2025-12-17T19:33:20Z

Draft draft(const std::string& id, std::vector<TypedFields> texts) { return Draft{id, "note", std::move(texts)}; }

// Two versions of one draft at one time would collide on the name, so the second gets "-2"; the
// third copy has a different base name and needs no number. The empty library callback leaves the
// data folder as the one place to write.
TEST(RecoveredCopies, EachTypedVersionBecomesAnItemFileOfItsOwnThatNamesItsItem) {
  TempDir dir;
  RecoveryPlaces places{(dir / "data").string(), {}};
  auto written = write_recovered_copies(places,
                                        {draft("20240301-090000-a", {TypedFields{"A", "Mine before.", "", "one two"},
                                                                     TypedFields{"A", "Typed after.", "a note", ""}}),
                                         draft("../escape", {TypedFields{"", "x\n", "", ""}})},
                                        kNow);
  ASSERT_EQ(written.size(), 3u);
  const std::string folder = (dir / "data" / RECOVERED_FOLDER).string();
  EXPECT_EQ(written[0], folder + "/20240301-090000-a.recovered-20251217-193320.md");
  EXPECT_EQ(written[1], folder + "/20240301-090000-a.recovered-20251217-193320-2.md");
  // An id that is no plain file name names no file.
  EXPECT_EQ(written[2], folder + "/item.recovered-20251217-193320.md");

  ItemFile first = parse_item_markdown(read_file(written[0]), 0);
  EXPECT_EQ(first.kind, "note");
  EXPECT_EQ(first.title, "A");
  EXPECT_EQ(first.content, "Mine before.");
  EXPECT_EQ(first.tags, "one two");
  EXPECT_EQ(first.created_at, kNow);
  // The item's id ends up as an extra line of the front matter, so a copy can be traced back to
  // its item even apart from its file name.
  EXPECT_EQ(first.extra_lines, std::vector<std::string>{"recovered_from: \"20240301-090000-a\""});
  ItemFile second = parse_item_markdown(read_file(written[1]), 0);
  EXPECT_EQ(second.content, "Typed after.");
  EXPECT_EQ(second.note, "a note");

  // The same moment again: new names, nothing replaced.
  auto again =
      write_recovered_copies(places, {draft("20240301-090000-a", {TypedFields{"A", "Later.\n", "", ""}})}, kNow);
  // The plain name and "-2" are taken by the first call, so the same id and time now give "-3".
  // The first file is read again to show that it kept its text.
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0], folder + "/20240301-090000-a.recovered-20251217-193320-3.md");
  EXPECT_NE(read_file(written[0]).find("Mine before."), std::string::npos);
}

// A folder where the copy cannot be written (a file stands where the folder belongs) passes the copy
// on: to the library's recovered folder, and when that fails too, to standard error.
TEST(RecoveredCopies, ACopyTheDataFolderCannotTakeGoesToTheLibraryElseToStandardError) {
  TempDir dir;
  fs::create_directories(dir / "data");
  write_file(dir / "data" / RECOVERED_FOLDER, "a file in the folder's place");
  fs::create_directories(dir / "library");
  int library_asked = 0;
  // The library is passed as a callback, not a path, so it can be looked up when the data folder
  // has failed. The counter shows that two drafts in one call share a single lookup.
  RecoveryPlaces places{(dir / "data").string(), [&] {
                          ++library_asked;
                          return (dir / "library").string();
                        }};
  auto drafts = std::vector<Draft>{draft("a", {TypedFields{"", "first text\n", "", ""}}),
                                   draft("b", {TypedFields{"", "second text\n", "", ""}})};
  auto written = write_recovered_copies(places, drafts, kNow);
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(fs::path(written[0]).parent_path(), dir / "library" / RECOVERED_FOLDER);
  EXPECT_EQ(library_asked, 1) << "the library's folder is asked for once";
  // The listing gets the same places and must look in the library too, since nothing could be
  // written under the data folder. The lookup count is checked before this call, so a lookup made
  // here cannot disturb it.
  EXPECT_EQ(unseen_recovered_copies(places), written);

  // A plain file serves as the library root, so no folder can be made below it. The data folder is
  // still blocked from before, which leaves both places unusable.
  write_file(dir / "library" / "elsewhere", "");
  RecoveryPlaces nowhere{(dir / "data").string(), [&] { return (dir / "library" / "elsewhere").string(); }};
  ::testing::internal::CaptureStderr();
  // An empty result means that no copy reached a file; the typed text of both drafts must then
  // appear in the captured output.
  EXPECT_TRUE(write_recovered_copies(nowhere, drafts, kNow).empty());
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("first text"), std::string::npos) << said;
  EXPECT_NE(said.find("second text"), std::string::npos) << said;
}

// The data folder and the library on one disk that is full: the room set aside at the start is
// given up for the copy. Run on a small tmpfs in a mount namespace of the test thread's own.
TEST(RecoveredCopies, OnAFullDiskTheRoomSetAsideTakesTheCopy) {
  TempDir dir;
  const fs::path disk = dir / "disk";
  fs::create_directories(disk);
  // Carries results out of the thread, because the small disk is visible only in that thread's
  // mount namespace and is gone once the thread ends. room_left starts as true, so the later check
  // cannot pass unless the thread really looked and found the file missing.
  struct Outcome {
    std::string skipped;
    Status room;
    int filler_errno = 0;
    std::vector<std::string> with_room, without_room;
    bool room_left = true;
  } out;
  // A thread of its own keeps the rest of the test process in the normal namespace. The skip and
  // the assertions come after join, since inside the lambda they would return from the lambda and
  // not from the test.
  std::thread([&] {
    // CLONE_FS is needed along with CLONE_NEWNS because threads share their root and working
    // directory, and a new mount namespace needs its own. Making the whole tree private first
    // keeps the tmpfs mount from spreading back to the outer namespace.
    if (::unshare(CLONE_FS | CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=2m") != 0) {
      out.skipped = std::string("no mount namespace here: ") + std::strerror(errno);
      return;
    }
    const std::string data = (disk / "data").string();
    // Must come before the filler, as the room can be reserved only while the disk still has free
    // space.
    out.room = keep_room_for_recovered_copies(data);
    // Everything else on the disk taken.
    int fd = ::open((disk / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
    // Writes blocks until write returns zero or an error. If the open had failed, the loop would
    // stop at once with another errno, and the later ENOSPC check would catch it.
    std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    // Saved before close, which may overwrite errno.
    out.filler_errno = errno;
    ::close(fd);
    RecoveryPlaces places{data, [&] { return (disk / "library").string(); }};
    // More than half the room: the first copy takes it, and a second finds none.
    std::string typed(700'000, 'w');
    out.with_room = write_recovered_copies(places, {draft("a", {TypedFields{"", typed, "", ""}})}, kNow);
    // Has to be looked up here in the thread; after the join this path no longer leads to the
    // tmpfs.
    out.room_left = fs::exists(fs::path(data) / RECOVERED_FOLDER / RECOVERY_ROOM_FILE);
    ::testing::internal::CaptureStderr();
    // With no room left the text goes to standard error, so the capture keeps 700,000 characters
    // out of the test's own output.
    out.without_room = write_recovered_copies(places, {draft("b", {TypedFields{"", typed, "", ""}})}, kNow);
    (void)::testing::internal::GetCapturedStderr();
    ::umount2(disk.c_str(), MNT_DETACH);
  }).join();
  if (!out.skipped.empty()) GTEST_SKIP() << out.skipped;
  ASSERT_TRUE(out.room) << out.room.error();
  ASSERT_EQ(out.filler_errno, ENOSPC);
  ASSERT_EQ(out.with_room.size(), 1u);
  // Checks the folder's name alone, so a copy in the data folder or in the library passes: both
  // use the same recovered folder name.
  EXPECT_EQ(fs::path(out.with_room[0]).parent_path().filename(), RECOVERED_FOLDER);
  EXPECT_FALSE(out.room_left);
  EXPECT_TRUE(out.without_room.empty()) << "no room is left for a second copy";
}

TEST(RecoveredCopies, CopiesAreShownUntilSeen) {
  TempDir dir;
  RecoveryPlaces places{(dir / "data").string(), {}};
  // Reserving the room puts a file into the same folder as the copies, so the listing has to leave
  // it out.
  ASSERT_TRUE(keep_room_for_recovered_copies(places.data_dir));
  EXPECT_TRUE(unseen_recovered_copies(places).empty()) << "the room is no copy";
  auto first = write_recovered_copies(places, {draft("a", {TypedFields{"", "x\n", "", ""}})}, kNow);
  auto second = write_recovered_copies(places, {draft("b", {TypedFields{"", "y\n", "", ""}})}, kNow + 1000);
  ASSERT_EQ(unseen_recovered_copies(places).size(), 2u);
  // Marks one of two copies, which shows that the seen state is held per copy and not for the
  // whole folder.
  ASSERT_TRUE(mark_recovered_copies_seen(first));
  EXPECT_EQ(unseen_recovered_copies(places), second);
  ASSERT_TRUE(mark_recovered_copies_seen(second));
  EXPECT_TRUE(unseen_recovered_copies(places).empty());
  EXPECT_TRUE(fs::exists(first[0])) << "seen copies stay where they are";
}

// The page hands its unsaved typing over as it goes; a page that starts finds what an earlier page
// left written as copies, and the notice names them until it is dismissed.
TEST(RecoveryCommands, DraftsLeftByAnEarlierPageBecomeCopiesTheNoticeNames) {
  testing::TestApp t;
  auto keep = [&](const char* id, const char* content) {
    return call_command(t.app, "keep_draft",
                        {{"id", id}, {"kind", "note"}, {"texts", {{{"title", "T"}, {"content", content}}}}});
  };
  // Keeping a draft under an id that is already held replaces its text. Of "first" and "first and
  // more", just the latter must come out as a copy, while the dropped draft must leave none.
  ASSERT_TRUE(keep("20240301-090000-a", "first"));
  ASSERT_TRUE(keep("20240301-090000-a", "first and more"));
  ASSERT_TRUE(keep("20240301-090000-b", "stored later"));
  ASSERT_TRUE(call_command(t.app, "drop_draft", {{"id", "20240301-090000-b"}}));
  // An entry of texts has to be an object with fields; a bare string makes the command fail.
  EXPECT_FALSE(call_command(t.app, "keep_draft", {{"id", "x"}, {"kind", "note"}, {"texts", {"text"}}}));

  auto notice = call_command(t.app, "recovery_notice");
  ASSERT_TRUE(notice) << notice.error();
  EXPECT_EQ((*notice)["reloaded"], false);
  ASSERT_EQ((*notice)["copies"].size(), 1u);
  const std::string copy = (*notice)["copies"][0];
  EXPECT_EQ(parse_item_markdown(read_file(copy), 0).content, "first and more");

  // The reload flag and the list of copies are separate: the flag turns true, while the copy
  // written by the first notice is listed again and not written anew.
  t.app.drafts->note_page_reloaded();
  auto again = call_command(t.app, "recovery_notice");
  EXPECT_EQ((*again)["reloaded"], true);
  EXPECT_EQ((*again)["copies"].size(), 1u) << "nothing is written twice";
  // A path that is no recovered copy may stand in the list. The command still succeeds, but no
  // seen marker may appear beside that file, which the last check confirms.
  ASSERT_TRUE(call_command(t.app, "recovery_seen", {{"copies", {copy, "/etc/passwd"}}}));
  auto dismissed = call_command(t.app, "recovery_notice");
  EXPECT_EQ((*dismissed)["reloaded"], false);
  EXPECT_TRUE((*dismissed)["copies"].empty());
  EXPECT_FALSE(fs::exists("/etc/.seen"));
}

}  // namespace
}  // namespace pebblenook
