/*
 * Builds the packages and signatures the update tests serve. A list of entries becomes a tar in
 * memory through libarchive; MinisignKey writes bytes to its folder, has the minisign program sign
 * them and reads the signature file back. A failure to open the archive or write a header throws,
 * while a minisign run that fails is recorded as a test failure and the code goes on.
 */
#include "update/release_packages.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>

#include "support/temp_dir.h"

namespace pebblenook::testing {

namespace {

// Runs a program with its output in the test log's place (it only says where it wrote keys) and
// answers whether it exited with 0.
bool run(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const auto& part : command) argv.push_back(const_cast<char*>(part.c_str()));
  // execvp finds the end of the arguments by this null pointer. The other pointers borrow from
  // command, which outlives the child's use of them.
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    // Standard error is left connected, so messages written there still show. If the exec fails
    // the child ends with 127, which the parent answers as false.
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::string make_tar(const std::vector<TarEntry>& entries, bool gzip) {
  // The finished archive must fit in this 1 MiB. libarchive puts the length written in used, and
  // the string is cut to it at the end.
  std::string out(1 << 20, '\0');
  size_t used = 0;
  archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  if (gzip) archive_write_add_filter_gzip(a);
  if (archive_write_open_memory(a, out.data(), out.size(), &used) != ARCHIVE_OK)
    throw std::runtime_error(archive_error_string(a));
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, e.perm);
    if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
    // A hard link is a regular entry with a link target. It carries no data, so its size is set to
    // 0 below.
    if (e.type == AE_IFREG && !e.link.empty()) archive_entry_set_hardlink(entry, e.link.c_str());
    if (e.type == AE_IFCHR) archive_entry_set_rdev(entry, makedev(1, 3));
    const bool with_data = e.type == AE_IFREG && e.link.empty();
    archive_entry_set_size(entry, with_data ? static_cast<la_int64_t>(e.contents.size()) : 0);
    if (archive_write_header(a, entry) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
    if (with_data) archive_write_data(a, e.contents.data(), e.contents.size());
    archive_entry_free(entry);
  }
  // Closing writes out what the gzip filter still holds and the end of the archive, so used is
  // final only after it.
  archive_write_close(a);
  archive_write_free(a);
  out.resize(used);
  return out;
}

std::vector<TarEntry> install_tree(const std::string& marker) {
  return {
      {"./", "", AE_IFDIR, 0755},
      {"./pebblenook", "#!/bin/sh\n# " + marker + "\n", AE_IFREG, 0755},
      {"./web-extensions/", "", AE_IFDIR, 0755},
      {"./web-extensions/pebblenook-web-extension.so", "extension", AE_IFREG, 0644},
  };
}

MinisignKey::MinisignKey(const std::filesystem::path& folder) : folder_(folder) {
  std::filesystem::create_directories(folder_);
  // -W makes a key without a password, so signing does not stop to ask for one.
  EXPECT_TRUE(run({"minisign", "-G", "-W", "-p", (folder_ / "key.pub").string(), "-s", (folder_ / "key.sec").string()}))
      << "minisign is installed by scripts/install-deps.sh";
}

std::string MinisignKey::public_key() const { return read_file(folder_ / "key.pub"); }

std::string MinisignKey::sign(const std::string& bytes, const std::string& trusted_comment) const {
  // Shared by all keys, so each call signs under a file name of its own.
  static std::atomic<int> counter{0};
  const auto file = folder_ / ("package-" + std::to_string(counter++));
  write_file(file, bytes);
  EXPECT_TRUE(run({"minisign", "-S", "-s", (folder_ / "key.sec").string(), "-m", file.string(), "-x",
                   file.string() + ".minisig", "-t", trusted_comment}));
  return read_file(file.string() + ".minisig");
}

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

}  // namespace pebblenook::testing
