#include <gtest/gtest.h>

#include "core/siphash.h"
#include "library/library_path.h"

namespace pebblenook {
namespace {

uint64_t sip(int c, int d, std::string_view msg) {
  SipHasher h(c, d, 0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL);
  h.write(msg);
  return h.finish();
}

std::string counting_bytes(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>(i);
  return s;
}

TEST(SipHash, ReferenceVectorsOfSipHash24) {
  // Key 00..0f, message 00..n-1, from the reference implementation's vector table.
  EXPECT_EQ(sip(2, 4, counting_bytes(0)), 0x726fdb47dd0e0e31ULL);
  EXPECT_EQ(sip(2, 4, counting_bytes(1)), 0x74f839c593dc67fdULL);
  EXPECT_EQ(sip(2, 4, counting_bytes(15)), 0xa129ca6149be45e5ULL);
}

TEST(SipHash, SplitWritesEqualOneWrite) {
  std::string msg = counting_bytes(37);
  for (size_t cut = 0; cut <= msg.size(); ++cut) {
    SipHasher h(1, 3);
    h.write(std::string_view(msg).substr(0, cut));
    h.write(std::string_view(msg).substr(cut));
    SipHasher whole(1, 3);
    whole.write(msg);
    EXPECT_EQ(h.finish(), whole.finish()) << cut;
  }
}

// The folder-hash construction over a drive path (prefix kind 5, the drive letter, the parts, the
// rotated length sum) gives the published names, which pins SipHash-1-3 and the stream layout.
uint64_t drive_path_hash(char drive, std::vector<std::string_view> parts) {
  SipHasher h(1, 3);
  h.write_u64(5);
  h.write(std::string_view(&drive, 1));
  uint64_t n = 0;
  for (auto p : parts) {
    h.write(p);
    n = std::rotr(n + p.size(), 2);
  }
  h.write_u64(n);
  return h.finish();
}

TEST(SipHash, FolderHashConstructionMatchesPublishedNames) {
  EXPECT_EQ(drive_path_hash('D', {"Notes"}), 0xf0a4f009a35a91abULL);
  EXPECT_EQ(drive_path_hash('D', {"notes"}), 0x75650b6d17682cadULL);
}

TEST(IndexFileName, SpellingsOfOneFolderShareAName) {
  std::string name = index_file_name("/a/b");
  EXPECT_EQ(name.size(), std::string("index-0123456789abcdef.db").size());
  EXPECT_EQ(name.substr(0, 6), "index-");
  EXPECT_EQ(name.substr(22), ".db");
  for (const char* same : {"/a/b/", "/a/./b", "//a//b", "/a/b/.", "/./a/b"})
    EXPECT_EQ(index_file_name(same), name) << same;
  for (const char* other : {"/a/B", "/a/b/..", "/a/b/c", "/ab", "/a/.b"})
    EXPECT_NE(index_file_name(other), name) << other;
}

TEST(IndexFileName, PartsAreNotRunTogether) {
  // Same bytes, different cuts: the length sum tells them apart.
  EXPECT_NE(index_file_name("/ab/c"), index_file_name("/a/bc"));
}

TEST(SamePath, ComparesByParts) {
  EXPECT_TRUE(same_path("/a/b", "/a/./b/"));
  EXPECT_FALSE(same_path("/a/b", "a/b"));
  EXPECT_FALSE(same_path("/a/b", "/a/B"));
}

}  // namespace
}  // namespace pebblenook
