/*
 * Checks which request paths an AssetScope turns into files on disk, and which content type a file
 * name gets. One folder is allowed, then files inside and outside it are requested in the
 * percent-encoded form. What comes back is the real path of the file, not the path that was asked
 * for.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "platform/asset_scope.h"
#include "support/temp_dir.h"

namespace pebblenook::platform {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

TEST(AssetScope, ServesOnlyRegularFilesWhoseRealPathStaysInsideAnAllowedFolder) {
  testing::TempDir dir;
  fs::create_directories(dir / "lib/assets/sub");
  fs::create_directories(dir / "lib/assets-other");
  write_file(dir / "lib/assets/a.png", "a");
  write_file(dir / "lib/assets/sub/b c.svg", "b");
  write_file(dir / "lib/assets-other/x.png", "x");
  write_file(dir / "secret.txt", "s");
  fs::create_symlink(dir / "secret.txt", dir / "lib/assets/link.png");
  AssetScope scope;
  ASSERT_TRUE(scope.allow((dir / "lib/assets/").string()));

  // As the page builds it: "/" + encodeURIComponent(path).
  auto request = [&](const std::string& path) {
    std::string encoded = "/";
    // Unsigned, because isalnum must not get a negative value and each byte has to print as two
    // hex digits.
    for (unsigned char c : path) {
      if (std::isalnum(c) || std::strchr("-_.!~*'()", c))
        encoded += static_cast<char>(c);
      else
        encoded += fmt::format("%{:02X}", c);
    }
    return scope.resolve(encoded);
  };
  // Results are real paths, so the expected ones must start from the real path of the temporary
  // folder, which may itself lie behind a link.
  fs::path root = fs::canonical(dir.path());
  for (std::string served : {"lib/assets/a.png", "lib/assets/sub/b c.svg"}) {
    auto found = request((dir / served).string());
    ASSERT_TRUE(found) << served << ": " << found.error();
    EXPECT_EQ(*found, (root / served).string());
  }
  // Among these, "assets-other" shares its beginning with the allowed folder, so comparing bare
  // string prefixes would let it in, and link.png lies inside but points outside.
  for (std::string refused :
       {(dir / "secret.txt").string(), (dir / "lib/assets/../../secret.txt").string(),
        (dir / "lib/assets/link.png").string(), (dir / "lib/assets-other/x.png").string(),
        (dir / "lib/assets").string(), (dir / "lib/assets/sub").string(), (dir / "lib/assets/missing.png").string(),
        std::string("lib/assets/a.png"), std::string("")})
    EXPECT_FALSE(request(refused)) << refused;
}

// Case does not matter, and a dot in a folder name is no extension.
TEST(AssetScope, TypesFollowTheExtension) {
  EXPECT_EQ(asset_content_type("/a/b.SVG"), "image/svg+xml");
  EXPECT_EQ(asset_content_type("/a/b.jpeg"), "image/jpeg");
  EXPECT_EQ(asset_content_type("/a.b/c"), "application/octet-stream");
}

}  // namespace
}  // namespace pebblenook::platform
