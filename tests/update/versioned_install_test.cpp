/*
 * Checks how a release archive is unpacked and how an unpacked release becomes the current
 * version. The archive tests build tar files in memory and unpack them into a temporary folder,
 * looking at names, modes, truncation and limits. The install tests lay out an app folder with
 * versions/ and a `current` link, run the install from a package file, and compare listings of the
 * whole folder. A success must move the link to the new version; a failure must leave the listing
 * as it was before.
 */
#include "update/versioned_install.h"

#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/temp_dir.h"
#include "update/release_archive.h"
#include "update/release_packages.h"

namespace pebblenook {
namespace {

namespace fs = std::filesystem;
using testing::install_tree;
using testing::make_tar;
using testing::TarEntry;
using testing::TempDir;

// Everything under a folder, one line per entry: files with their bytes, links with their target.
std::vector<std::string> tree(const fs::path& folder) {
  std::vector<std::string> lines;
  // The iterator does not follow links to folders by default, so `current` appears as one line and
  // the version behind it is not listed twice.
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    std::string name = it->path().lexically_relative(folder).string();
    // Links must be tested first: is_regular_file looks through a link at its target and would
    // list a link to a file as the file.
    if (it->is_symlink())
      lines.push_back(name + " -> " + fs::read_symlink(it->path()).string());
    else if (it->is_regular_file())
      lines.push_back(name + ": " + testing::read_file(it->path()));
    else
      lines.push_back(name + "/");
  }
  // Directory order is unspecified, so the lines are sorted to make two listings comparable.
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Uses lstat so that a link would be judged itself and not its target. The mask keeps the setuid,
// setgid and sticky bits beside the permissions, so a surviving setuid bit would read 04755 and
// not pass as 0755.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(ReleaseArchive, UnpacksFoldersAndFilesWithTheirExecutableBits) {
  TempDir tmp;
  fs::create_directory(tmp / "out");
  auto entries = install_tree();
  // No entry announces lib/ or lib/deep/, so the unpacker has to make missing parent folders by
  // itself.
  entries.push_back({"lib/deep/part.txt", "no folder entries before me"});
  entries.push_back({"tool", "setuid dropped", AE_IFREG, 04755});
  ASSERT_TRUE(unpack_release_archive(make_tar(entries), (tmp / "out").string()).ok());
  EXPECT_EQ(tree(tmp / "out"),
            (std::vector<std::string>{"lib/", "lib/deep/", "lib/deep/part.txt: no folder entries before me",
                                      "pebblenook: #!/bin/sh\n# new program\n", "tool: setuid dropped",
                                      "web-extensions/", "web-extensions/pebblenook-web-extension.so: extension"}));
  EXPECT_EQ(mode_of(tmp / "out/pebblenook"), 0755);
  EXPECT_EQ(mode_of(tmp / "out/web-extensions/pebblenook-web-extension.so"), 0644);
  EXPECT_EQ(mode_of(tmp / "out/tool"), 0755);
}

// Each bad entry comes after a valid tree, so refusal has to work in the middle of unpacking. The
// "hard" entry has a regular file's type but names a link target, so looking at the type alone
// would let it through. The last two cases clash with the program file already written: a second
// copy must not overwrite it, and it cannot serve as a folder.
TEST(ReleaseArchive, RefusesEntriesThatCouldReachOutsideOrAreNotPlainFiles) {
  struct Case {
    TarEntry entry;
    std::string error;
  } cases[] = {
      {{"../escaped", "x"}, "the update package holds an unsafe name: ../escaped"},
      {{"lib/../../escaped", "x"}, "the update package holds an unsafe name: lib/../../escaped"},
      {{"/tmp/escaped", "x"}, "the update package holds an unsafe name: /tmp/escaped"},
      {{"lib/link", "", AE_IFLNK, 0777, "../../escaped"}, "the update package holds a link or special file: lib/link"},
      {{"hard", "", AE_IFREG, 0644, "pebblenook"}, "the update package holds a link or special file: hard"},
      {{"null", "", AE_IFCHR, 0666}, "the update package holds a link or special file: null"},
      {{"pipe", "", AE_IFIFO, 0644}, "the update package holds a link or special file: pipe"},
      {{"pebblenook", "second copy"}, "File exists (os error 17)"},
      {{"pebblenook/inside", "a file is no folder"}, "File exists (os error 17)"},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    fs::create_directory(tmp / "out");
    auto entries = install_tree();
    entries.push_back(c.entry);
    auto unpacked = unpack_release_archive(make_tar(entries), (tmp / "out").string());
    ASSERT_FALSE(unpacked.ok()) << c.entry.name;
    EXPECT_EQ(unpacked.error(), c.error) << c.entry.name;
    // "../escaped" seen from out/ would land exactly here.
    EXPECT_FALSE(fs::exists(tmp / "escaped")) << c.entry.name;
    EXPECT_FALSE(fs::exists("/tmp/escaped")) << c.entry.name;
  }
  TempDir tmp;
  auto garbage = unpack_release_archive("not an archive at all", tmp.str());
  ASSERT_FALSE(garbage.ok());
  // rfind with position 0 tests only for the prefix; the detail after it is left open.
  EXPECT_EQ(garbage.error().rfind("the update package is damaged: ", 0), 0u) << garbage.error();
}

// A signed package cut before its next entry and the end blocks was unpacked and installed: the
// new release came up without web-extensions/.
TEST(ReleaseArchive, ATarCutShortIsRefusedEvenBetweenTwoEntries) {
  // The plain tar is needed here, because the cuts below are found by searching its bytes for an
  // entry name.
  const std::string whole = make_tar(install_tree(), false);
  // A tar header begins with the entry's name, so the place where the name is found is also where
  // the header starts.
  const size_t last_header = whole.find("./web-extensions/pebblenook-web-extension.so");
  ASSERT_NE(last_header, std::string::npos);
  const size_t after_last_entry = last_header + 512 + 512;  // its header and its one block of data
  struct Case {
    const char* name;
    std::string package;
  } cases[] = {
      {"cut before the last entry", whole.substr(0, last_header)},
      {"cut before the end blocks", whole.substr(0, after_last_entry)},
      {"only one end block", whole.substr(0, after_last_entry + 512)},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    fs::create_directory(tmp / "out");
    auto unpacked = unpack_release_archive(c.package, (tmp / "out").string());
    ASSERT_FALSE(unpacked.ok()) << c.name;
    EXPECT_EQ(unpacked.error(), "the update package is cut short: its archive does not end") << c.name;
  }
  TempDir tmp;
  fs::create_directory(tmp / "out");
  // With both end blocks, 1024 bytes, the same archive is accepted, which shows that the missing
  // end was the only reason for the refusals.
  EXPECT_TRUE(unpack_release_archive(whole.substr(0, after_last_entry + 1024), (tmp / "out").string()).ok());
}

// A signed 66 MB .tar.gz holding 3 GiB wrote until the disk was full.
TEST(ReleaseArchive, StopsAtTheUnpackedSizeAndEntryLimits) {
  auto big = install_tree();
  // 300,000 equal bytes compress to very little, so the limit has to count what is written and not
  // the size of the package.
  big.push_back({"zeros", std::string(300'000, '\0')});
  struct Case {
    const char* name;
    UnpackLimits limits;
    std::string error;
  } cases[] = {
      {"bytes", {100'000, 100}, "the update package unpacks to more than it may"},
      {"entries", {1 << 20, 4}, "the update package holds more files than it may"},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    fs::create_directory(tmp / "out");
    auto unpacked = unpack_release_archive(make_tar(big), (tmp / "out").string(), c.limits);
    ASSERT_FALSE(unpacked.ok()) << c.name;
    EXPECT_EQ(unpacked.error(), c.error) << c.name;
    // A partly written file may remain, but it must not have grown past the limit of 100,000
    // bytes.
    EXPECT_FALSE(fs::exists(tmp / "out/zeros") && fs::file_size(tmp / "out/zeros") > 100'000) << c.name;
  }
  TempDir tmp;
  fs::create_directory(tmp / "out");
  // The same archive passes with 400,000 bytes and five entries, while four entries were too few:
  // reaching the entry limit exactly is allowed.
  EXPECT_TRUE(unpack_release_archive(make_tar(big), (tmp / "out").string(), {400'000, 5}).ok());
}

// The path must be absolute and read root, "versions", version, program. /opt/versions/pebblenook
// has no version folder between the two, and a version folder starting with a dot is refused as
// well.
TEST(VersionedInstall, OnlyAProgramUnderVersionsIsOne) {
  auto found = versioned_install_of("/opt/pebblenook/versions/0.9.1/pebblenook");
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ(found->root, "/opt/pebblenook");
  EXPECT_EQ(found->version, "0.9.1");
  EXPECT_EQ(found->program, "pebblenook");

  for (const char* elsewhere : {"/work/main/build/pebblenook", "/usr/bin/pebblenook", "/opt/versions/pebblenook",
                                "/opt/pebblenook/versions/.hidden/pebblenook", "versions/0.9.1/pebblenook"}) {
    auto refused = versioned_install_of(elsewhere);
    ASSERT_FALSE(refused.ok()) << elsewhere;
    EXPECT_NE(refused.error().find("not from a versioned install"), std::string::npos) << refused.error();
  }
  // The tests themselves run from the build folder.
  EXPECT_FALSE(running_versioned_install().ok());
}

// `tmp` is declared before `install` because the install's root is built from its path.
struct InstallReleaseTest : ::testing::Test {
  TempDir tmp;
  VersionedInstall install{(tmp / "app").string(), "0.9.1", "pebblenook"};

  // Installs from a package file, as the update does.
  Result<std::string> install_release(const VersionedInstall& into, const std::string& version,
                                      const std::string& package) {
    // The package lies beside app/ and not in it, so it does not show up in the listings of the
    // app folder.
    testing::write_file(tmp / "package", package);
    return install_release_file(into, version, (tmp / "package").string());
  }

  void SetUp() override {
    fs::create_directories(tmp / "app/versions/0.9.1");
    testing::write_file(tmp / "app/versions/0.9.1/pebblenook", "old program");
    // The link target is relative to app/, and the listing prints it in that form, so an absolute
    // link from the installer would fail the comparison.
    fs::create_directory_symlink("versions/0.9.1", tmp / "app/current");
  }
};

TEST_F(InstallReleaseTest, UnpacksBesideTheRunningVersionAndSwitchesCurrent) {
  // Left by an install that was cut short: a half-unpacked folder and one that never became current.
  testing::write_file(tmp / "app/versions/1.0.0.part/half", "x");
  // This folder has the very name the new release needs, so the installer must replace it whole;
  // unpacking into it would leave `stale` behind.
  testing::write_file(tmp / "app/versions/1.0.0/stale", "x");

  auto program = install_release(install, "1.0.0", make_tar(install_tree()));
  ASSERT_TRUE(program.ok()) << program.error();
  // The answer names the program inside its version folder and not through `current`, so it keeps
  // pointing at this release after a later switch.
  EXPECT_EQ(*program, (tmp / "app/versions/1.0.0/pebblenook").string());
  // Both leftovers are gone, the link has moved, and the old version is still there with its bytes
  // unchanged.
  EXPECT_EQ(tree(tmp / "app"), (std::vector<std::string>{
                                   "current -> versions/1.0.0",
                                   "versions/",
                                   "versions/0.9.1/",
                                   "versions/0.9.1/pebblenook: old program",
                                   "versions/1.0.0/",
                                   "versions/1.0.0/pebblenook: #!/bin/sh\n# new program\n",
                                   "versions/1.0.0/web-extensions/",
                                   "versions/1.0.0/web-extensions/pebblenook-web-extension.so: extension",
                               }));
  EXPECT_EQ(mode_of(*program), 0755);
}

TEST_F(InstallReleaseTest, AFailedInstallLeavesEverythingAsItWas) {
  auto without_program = install_tree();
  // The second entry of the tree is the program; the case after it keeps the file but takes away
  // its executable bits, and both must give the same error.
  without_program.erase(without_program.begin() + 1);
  auto not_executable = install_tree();
  not_executable[1].perm = 0644;
  auto unsafe = install_tree();
  unsafe.push_back({"../../outside", "x"});
  struct Case {
    const char* name;
    std::string version;
    std::string package;
    std::string error;
  };
  // The version with a slash would resolve from versions/ to a folder beside app/, which is why
  // `outside` is looked for there. The unsafe entry, two levels up from a version folder, would
  // land inside app/ and show in the listing.
  std::vector<Case> cases = {
      {"no program", "1.0.0", make_tar(without_program), "the update package holds no program named pebblenook"},
      {"program not executable", "1.0.0", make_tar(not_executable),
       "the update package holds no program named pebblenook"},
      {"unsafe entry", "1.0.0", make_tar(unsafe), "the update package holds an unsafe name: ../../outside"},
      {"damaged", "1.0.0", "garbage", ""},
      {"version with a slash", "1.0.0-x/../../../outside", make_tar(install_tree()),
       "the update's version cannot name a folder: 1.0.0-x/../../../outside"},
      {"running version", "0.9.1", make_tar(install_tree()), "the update is the version that is running"},
  };
  const std::string whole = make_tar(install_tree(), false);
  // Cuts at the first name under web-extensions/, on a block boundary, so what remains looks like
  // a complete but smaller release.
  cases.push_back({"cut between entries", "1.0.0", whole.substr(0, whole.find("./web-extensions/")),
                   "the update package is cut short: its archive does not end"});
  // Taken once for all the cases: each must leave the folder as it was, or the next would start
  // from a changed one.
  const auto before = tree(tmp / "app");
  for (const auto& c : cases) {
    auto installed = install_release(install, c.version, c.package);
    ASSERT_FALSE(installed.ok()) << c.name;
    // The damaged package leaves its error text empty, meaning that only the failure itself is
    // checked.
    if (!c.error.empty()) {
      EXPECT_EQ(installed.error(), c.error) << c.name;
    }
    EXPECT_EQ(tree(tmp / "app"), before) << c.name;
    EXPECT_FALSE(fs::exists(tmp / "outside")) << c.name;
  }
}

TEST_F(InstallReleaseTest, ASwitchThatFailsPutsBackTheFolderItSetAside) {
  // `current` is a real folder here, so the link cannot be renamed over it.
  fs::remove(tmp / "app/current");
  // The subfolder keeps `current` from being empty and must itself survive the failed switch.
  fs::create_directories(tmp / "app/current/kept");
  // An earlier 1.0.0 has to be moved out of the way before the new one can take its name. The
  // switch fails after that, so this copy shows whether the move is undone.
  testing::write_file(tmp / "app/versions/1.0.0/earlier", "earlier copy");
  const auto before = tree(tmp / "app");
  auto installed = install_release(install, "1.0.0", make_tar(install_tree()));
  ASSERT_FALSE(installed.ok());
  EXPECT_NE(installed.error().find("(os error"), std::string::npos) << installed.error();
  // One comparison covers the whole result: the earlier 1.0.0 is back, `current` still holds its
  // subfolder, and no half-unpacked folder remains.
  EXPECT_EQ(tree(tmp / "app"), before);
}

}  // namespace
}  // namespace pebblenook
