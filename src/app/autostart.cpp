#include "app/autostart.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "core/files.h"
#include "core/folders.h"

namespace pebblenook {

namespace {

constexpr const char* kEntryName = "pebblenook.desktop";

std::string trim_ascii(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return std::string(s.substr(b, e - b));
}

Status make_folders(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return make_error(os_error_text(ec.value()));
  return {};
}

}  // namespace

Result<AutostartPlace> default_autostart_place() {
  std::string config_home;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
    config_home = xdg;
  } else {
    auto home = home_dir();
    if (!home) return make_error("unknown path");
    config_home = *home + "/.config";
  }
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return make_error(os_error_text(ec.value()));
  return AutostartPlace{config_home + "/autostart/" + kEntryName, exe.string()};
}

std::string autostart_exec_line(std::string_view executable) {
  // Inside a quoted argument, '"', '`', '$' and '\' take a backslash; '%' starts a field code
  // everywhere in Exec and is written "%%".
  std::string quoted = "\"";
  for (char c : executable) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += "\" --background";
  // The file's own string escapes are undone before the quoting is read, so every backslash is
  // doubled again, and the control characters a line cannot hold are written as escapes.
  std::string value;
  for (char c : quoted) {
    switch (c) {
      case '\\': value += "\\\\"; break;
      case '\n': value += "\\n"; break;
      case '\t': value += "\\t"; break;
      case '\r': value += "\\r"; break;
      default: value += c;
    }
  }
  return value;
}

Status set_autostart_entry(bool on, const AutostartPlace& place) {
  namespace fs = std::filesystem;
  if (!on) {
    if (::unlink(place.entry_path.c_str()) != 0 && errno != ENOENT) return make_error(os_error_text(errno));
    return {};
  }
  if (auto made = make_folders(fs::path(place.entry_path).parent_path().string()); !made) return made;
  std::string entry =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=pebblenook\n"
      "Comment=Local-first visual bookmarks and second brain\n"
      "Exec=" +
      autostart_exec_line(place.executable) +
      "\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n";
  return replace_file(place.entry_path, entry, Durability::synced);
}

Status set_autostart_entry(bool on) {
  auto place = default_autostart_place();
  if (!place) return make_error(place.error());
  return set_autostart_entry(on, *place);
}

bool autostart_entry_enabled(const std::string& entry_path) {
  auto text = read_file_text(entry_path);
  if (!text) return false;
  std::istringstream lines(*text);
  std::string line;
  bool in_entry = false;
  bool is_entry = false;
  while (std::getline(lines, line)) {
    std::string t = trim_ascii(line);
    if (t.empty() || t[0] == '#') continue;
    if (t[0] == '[') {
      in_entry = t == "[Desktop Entry]";
      is_entry = is_entry || in_entry;
      continue;
    }
    if (!in_entry) continue;
    auto eq = t.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trim_ascii(std::string_view(t).substr(0, eq));
    std::string value = trim_ascii(std::string_view(t).substr(eq + 1));
    if (key == "Hidden" && value == "true") return false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
  }
  return is_entry;
}

}  // namespace pebblenook
