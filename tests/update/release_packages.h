#pragma once
// Release packages made by the tests: tar archives written with libarchive (any entry, unsafe ones
// included) and signatures made by the minisign program with a key pair generated for the test.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace pebblenook::testing {

struct TarEntry {
  TarEntry(std::string name_, std::string contents_ = "", mode_t type_ = 0100000, mode_t perm_ = 0644,
           std::string link_ = "")
      : name(std::move(name_)), contents(std::move(contents_)), type(type_), perm(perm_), link(std::move(link_)) {}

  std::string name;
  std::string contents;  // regular files
  mode_t type;           // AE_IFREG; AE_IFDIR, AE_IFLNK, AE_IFCHR, AE_IFIFO for the others
  mode_t perm;
  std::string link;  // symlink target (AE_IFLNK) or, for a regular entry, a hard link's target
};

// A tar of the entries, in order, gzip-compressed unless asked otherwise.
std::string make_tar(const std::vector<TarEntry>& entries, bool gzip = true);

// The smallest install tree: the program (executable) and its web extension.
std::vector<TarEntry> install_tree(const std::string& marker = "new program");

// A minisign key pair made with `minisign -G -W` in a folder of the test's.
class MinisignKey {
 public:
  explicit MinisignKey(const std::filesystem::path& folder);
  // The public key file's text (comment line and key line).
  std::string public_key() const;
  // The .minisig text for `bytes`, made by `minisign -S -t <trusted comment>`.
  std::string sign(const std::string& bytes, const std::string& trusted_comment) const;

 private:
  std::filesystem::path folder_;
};

std::string sha256_hex(const std::string& bytes);

}  // namespace pebblenook::testing
