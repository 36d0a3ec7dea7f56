/*
 * Checks which folders are offered as a place for the library. A source lists candidate sync
 * folders, and detect_sync_roots turns them into options: the documents folder first, then the
 * synced folders that exist, without duplicates or outer folders of nested ones. The fixture
 * replaces the source and the shell with fakes and builds the folders under a temporary home, so
 * only the last test uses the real Linux source.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/commands/setup_status.h"
#include "library/sync_folders.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"

namespace pebblenook {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

class FakeSources final : public SyncFolderSources {
 public:
  std::vector<SyncCandidate> list;
  // Mutable because candidates() is const, yet has to record which profile it was asked about.
  mutable std::string asked_profile;
  std::vector<SyncCandidate> candidates(const std::string& profile) const override {
    asked_profile = profile;
    return list;
  }
};

struct SyncFixture : ::testing::Test {
  testing::TempDir dir;
  testing::FakeShell shell;
  FakeSources sources;
  std::string profile() const { return (dir / "home").string(); }
  std::string documents() const { return (dir / "home" / "Documents").string(); }
  // A synced folder that exists.
  std::string folder(const std::string& relative) {
    fs::create_directories(dir / "home" / relative);
    return (dir / "home" / relative).string();
  }
  void add(std::string label, std::string path, std::optional<std::string> icon = std::nullopt) {
    sources.list.push_back({std::move(label), std::move(path), std::move(icon)});
  }
  std::vector<LibraryOption> options() { return detect_sync_roots(documents(), profile(), sources, shell); }
  // One JSON line per option, so a single comparison covers the order, the labels, the counts and
  // the null icons.
  static std::string dump(const std::vector<LibraryOption>& options) {
    std::string out;
    for (const auto& o : options) out += library_option_to_json(o).dump() + "\n";
    return out;
  }
  std::string tmp() const { return (dir / "home").string(); }
};

// The order of the checks matters where a label fits two kinds: "Dropbox in a box" is dropbox, not
// box. Case is ignored, and a label that fits none, even an empty one, gives cloud.
TEST(ProviderKind, ByLabel) {
  struct Case {
    const char* label;
    const char* kind;
  } cases[] = {
      {"OneDrive - Personal", "onedrive"},
      {"Proton Drive", "proton"},
      {"Dropbox", "dropbox"},
      {"Google Drive", "gdrive"},
      {"iCloud Drive", "icloud"},
      {"Box", "box"},
      {"Dropbox in a box", "dropbox"},
      {"Nextcloud", "cloud"},
      {"", "cloud"},
      {"ONEDRIVE", "onedrive"},
  };
  for (const auto& c : cases) EXPECT_EQ(provider_kind(c.label), c.kind) << c.label;
}

// The library folder itself need not exist yet: only Documents is created here, and the option
// still names Documents/pebblenook, with 0 items.
TEST_F(SyncFixture, NoSyncClientGivesOnlyThisComputer) {
  folder("Documents");
  add("Dropbox", tmp() + "/Dropbox");  // not there
  EXPECT_EQ(dump(options()), R"({"kind":"local","label":"This computer","path":")" + tmp() +
                                 R"(/Documents/pebblenook","items":0,"icon":null})"
                                 "\n");
  EXPECT_EQ(sources.asked_profile, profile());
}

TEST_F(SyncFixture, DocumentsInsideASyncedFolder) {
  std::string onedrive = folder("OneDrive");
  folder("OneDrive/Documents/pebblenook/items");
  write_file(fs::path(onedrive) / "Documents/pebblenook/items/a.md", "x");
  shell.set_folder_icon(onedrive, "data:image/png;base64,T05F");
  add("OneDrive - Personal", onedrive);
  // Called directly, because options() would pass the Documents folder of the home, which lies
  // outside OneDrive. The documents option takes its kind from the synced folder around it, but
  // not its icon.
  auto got = detect_sync_roots(onedrive + "/Documents", profile(), sources, shell);
  EXPECT_EQ(dump(got), R"({"kind":"onedrive","label":"Documents · synced by OneDrive","path":")" + onedrive +
                           R"(/Documents/pebblenook","items":1,"icon":null})"
                           "\n"
                           R"({"kind":"onedrive","label":"OneDrive · Personal","path":")" +
                           onedrive +
                           R"(/pebblenook","items":0,"icon":"data:image/png;base64,T05F"})"
                           "\n");
}

// Five candidates leave two options besides the documents one. The first three are the same
// folder, a trailing slash making no difference, and the first label listed wins.
TEST_F(SyncFixture, OneOptionPerLibraryFolder) {
  std::string onedrive = folder("OneDrive");
  folder("Drive");
  folder("drive");
  add("OneDrive - Work", onedrive);
  add("OneDrive", onedrive);
  add("Other", onedrive + "/");
  add("Drive", tmp() + "/Drive");
  add("drive", tmp() + "/drive");  // the same library folder but for ASCII case
  auto got = options();
  ASSERT_EQ(got.size(), 3u) << dump(got);
  EXPECT_EQ(got[1].label, "OneDrive · Work");
  EXPECT_EQ(got[2].path, tmp() + "/Drive/pebblenook");
}

// Six candidates leave two: G gives way to G/My Drive, and a and a/b give way to a/b/c. The path
// "/./a//b" must be normalised first for its nesting to be seen, and a candidate that is a plain
// file is dropped.
TEST_F(SyncFixture, OnlyTheInnermostOfNestedFoldersStays) {
  std::string g = folder("G");
  std::string my_drive = folder("G/My Drive");
  std::string deeper = folder("a/b/c");
  add("Google Drive", g);
  add("Google Drive", my_drive);
  add("A", tmp() + "/a");
  add("B", tmp() + "/./a//b");
  add("C", deeper);
  write_file(dir / "home" / "file", "x");
  add("File", tmp() + "/file");
  auto got = options();
  ASSERT_EQ(got.size(), 3u) << dump(got);
  EXPECT_EQ(got[1].path, my_drive + "/pebblenook");
  EXPECT_EQ(got[1].kind, "gdrive");
  EXPECT_EQ(got[2].path, deeper + "/pebblenook");
}

TEST_F(SyncFixture, IconsAndExistingLibraries) {
  folder("Documents");
  std::string box = folder("Box");
  std::string cloud = folder("Cloud");
  folder("Cloud/BrightFold/items");
  // The option then points at this existing folder rather than at a new pebblenook one. Its items
  // folder is empty, so the count of 1 expected below does not come from an item file.
  write_file(fs::path(cloud) / "BrightFold/library.db", "");
  shell.set_folder_icon(tmp() + "/icons/box", "data:image/png;base64,Qk9Y");
  shell.set_folder_icon(box, "data:image/png;base64,bm90");
  add("Box", box, tmp() + "/icons/box");              // the source's own picture wins
  add("Cloud folder", cloud, tmp() + "/icons/none");  // a source whose picture is missing: null
  auto got = options();
  ASSERT_EQ(got.size(), 3u) << dump(got);
  EXPECT_EQ(got[1].icon, "data:image/png;base64,Qk9Y");
  EXPECT_EQ(got[2].icon, std::nullopt);
  EXPECT_EQ(got[2].kind, "cloud");
  EXPECT_EQ(got[2].path, cloud + "/BrightFold");
  EXPECT_EQ(got[2].items, 1u);
}

TEST(LinuxSyncFolderSources, ClientFoldersAndDropboxAccounts) {
  testing::TempDir home;
  // The raw string needs its own delimiter, because the text contains a parenthesis followed by a
  // quote, which would end a plain one.
  write_file(home / ".dropbox" / "info.json",
             R"j({"business":{"path":"/work/Dropbox (Firm)"},"personal":{"path":"/home/me/Dropbox"},"x":1})j");
  auto listed = LinuxSyncFolderSources().candidates(home.str());
  std::string got;
  for (const auto& c : listed) got += c.label + "|" + c.path + "\n";
  std::string h = home.str();
  // The folders are listed without a look at the disk, as none of them exists here. The personal
  // Dropbox account comes before the business one although the file has them the other way round,
  // and the entry that is only a number is passed over.
  EXPECT_EQ(got, "Google Drive|" + h + "/My Drive\nGoogle Drive|" + h + "/Google Drive\nDropbox|" + h +
                     "/Dropbox\nDropbox|/home/me/Dropbox\nDropbox|/work/Dropbox (Firm)\nOneDrive|" + h +
                     "/OneDrive\nProton Drive|" + h + "/Proton Drive\nNextcloud|" + h + "/Nextcloud\npCloud Drive|" +
                     h + "/pCloudDrive\nMEGA|" + h + "/MEGA\n");
  // Broken JSON, a wrong top-level type and wrong value types each cost only the two account
  // entries: 10 candidates become 8, with the default Dropbox folder still among them.
  for (const char* bad : {"{not json", "[1]", R"({"personal":{"path":5},"business":"x"})"}) {
    write_file(home / ".dropbox" / "info.json", bad);
    EXPECT_EQ(LinuxSyncFolderSources().candidates(home.str()).size(), 8u) << bad;
  }
}

}  // namespace
}  // namespace pebblenook
