// The login entry read back the way a desktop reads it (key-file string escapes, then the Exec
// quoting rules, then field codes), for install paths that would change the command if they were
// not quoted.
#include <gtest/gtest.h>

#include <glib.h>

#include <filesystem>

#include "app/autostart.h"
#include "support/temp_dir.h"

namespace pebblenook {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> desktop_argv(const std::string& entry_path) {
  GKeyFile* file = g_key_file_new();
  gchar* value = nullptr;
  if (g_key_file_load_from_file(file, entry_path.c_str(), G_KEY_FILE_NONE, nullptr))
    value = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
  g_key_file_free(file);
  if (!value) return {};
  std::string exec = value;
  g_free(value);
  gchar** argv = nullptr;
  std::vector<std::string> out;
  if (!g_shell_parse_argv(exec.c_str(), nullptr, &argv, nullptr)) return out;
  for (gchar** a = argv; *a; ++a) {
    std::string arg;  // field codes: only "%%" may appear, meaning "%"
    for (const char* c = *a; *c; ++c) {
      if (c[0] == '%' && c[1] == '%') ++c;
      arg += *c;
    }
    out.push_back(arg);
  }
  g_strfreev(argv);
  return out;
}

TEST(AutostartEntry, UnusualInstallPathsStayOneArgument) {
  testing::TempDir dir;
  for (std::string name : {"plain", "with space", "quote\" --evil \"x", "dollar $HOME `id`", "back\\slash\\n",
                           "percent %u 100%", "semi;colon & pipe|", "line\nbreak"}) {
    fs::path program = dir / name / "pebblenook";
    AutostartPlace place{(dir / "autostart/pebblenook.desktop").string(), program.string()};
    ASSERT_TRUE(set_autostart_entry(true, place));
    EXPECT_EQ(desktop_argv(place.entry_path), (std::vector<std::string>{program.string(), "--background"})) << name;
  }
}

}  // namespace
}  // namespace pebblenook
