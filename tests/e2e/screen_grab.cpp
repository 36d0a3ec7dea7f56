// Writes a picture of the whole X screen to the PNG file named on the command line. The end-to-end
// tests use it where WebKitWebDriver cannot take one: after the window's web process died (the
// driver ends its session then) and for what GTK draws outside the page.
#include <gdk/gdk.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: screen_grab OUT.png\n");
    return 2;
  }
  gdk_init(&argc, &argv);
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* picture = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  GError* error = nullptr;
  if (!picture || !gdk_pixbuf_save(picture, argv[1], "png", &error, nullptr)) {
    std::fprintf(stderr, "no picture of the screen: %s\n", error ? error->message : "nothing read");
    return 1;
  }
  g_object_unref(picture);
  return 0;
}
