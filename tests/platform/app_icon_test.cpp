// The program's icon as the build compiles it in: every size decodes to a square of that size, and
// the tray's copy is written where the tray host looks, and mended when it was damaged.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>

#include "core/files.h"
#include "platform/app_icon.h"
#include "support/temp_dir.h"

namespace pebblenook::platform {
namespace {

struct Decoded {
  int width = 0, height = 0;
  bool alpha = false;
};

Decoded decode(const std::string& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  Decoded out;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    out = {gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), gdk_pixbuf_get_has_alpha(pixbuf) != 0};
  }
  g_object_unref(loader);
  return out;
}

TEST(AppIcon, EverySizeIsASquarePictureOfThatSize) {
  for (int size : {16, 32, 48, 64, 128, 256}) {
    Decoded d = decode(app_icon_png(size));
    EXPECT_EQ(d.width, size) << size;
    EXPECT_EQ(d.height, size) << size;
    EXPECT_TRUE(d.alpha) << size << ": the rounded corners need transparency";
  }
  EXPECT_EQ(app_icon_png(20), "");
}

TEST(AppIcon, TrayCopyIsWrittenAndMended) {
  testing::TempDir dir;
  std::string folder = dir.str() + "/run/tray";
  auto written = write_tray_icon(folder);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, folder);
  EXPECT_EQ(*read_file_bytes(folder + "/pebblenook.png"), app_icon_png(64));

  ASSERT_TRUE(replace_file(folder + "/pebblenook.png", "damaged", Durability::synced));
  ASSERT_TRUE(write_tray_icon(folder));
  EXPECT_EQ(*read_file_bytes(folder + "/pebblenook.png"), app_icon_png(64));
}

TEST(AppIcon, TrayCopyFailsWhereAFileStandsForTheFolder) {
  testing::TempDir dir;
  ASSERT_TRUE(replace_file(dir.str() + "/run", "a file", Durability::synced));
  EXPECT_FALSE(write_tray_icon(dir.str() + "/run/tray"));
}

}  // namespace
}  // namespace pebblenook::platform
