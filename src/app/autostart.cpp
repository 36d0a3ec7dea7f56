/*
 * Writes, mends and reads the desktop entry that starts the program at login.
 * default_autostart_place() settles where the entry lies and which path it starts, and the
 * overloads without a place pass its result on. Writing and mending share autostart_exec_line(),
 * whose escaping exec_line_program() undoes step by step, so a path survives the round trip and an
 * Exec value of another shape is recognised as foreign. No state is kept between calls: the entry
 * on disk is read afresh each time.
 */
#include "app/autostart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <system_error>

#include "core/files.h"
#include "core/folders.h"
#include "core/install_layout.h"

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

// The program an Exec value written by autostart_exec_line starts, or nothing when the value has
// any other shape (an entry the user wrote or edited).
std::optional<std::string> exec_line_program(std::string_view value) {
  // The first pass undoes the escapes of the file's string values, the second those inside the
  // double quotes; the order is the reverse of autostart_exec_line().
  std::string quoted;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      quoted += value[i];
      continue;
    }
    // A lone backslash at the end escapes nothing, so the value is refused.
    if (++i == value.size()) return std::nullopt;
    switch (value[i]) {
      case '\\': quoted += '\\'; break;
      case 'n': quoted += '\n'; break;
      case 't': quoted += '\t'; break;
      case 'r': quoted += '\r'; break;
      case 's': quoted += ' '; break;
      default: return std::nullopt;
    }
  }
  constexpr std::string_view kTail = "\" --background";
  // The length check keeps the opening quote apart from the closing one in kTail; a value of kTail
  // alone would otherwise pass and make the length below wrap around.
  if (quoted.size() < 1 + kTail.size() || quoted[0] != '"' ||
      quoted.compare(quoted.size() - kTail.size(), kTail.size(), kTail) != 0)
    return std::nullopt;
  std::string_view inner = std::string_view(quoted).substr(1, quoted.size() - 1 - kTail.size());
  std::string program;
  for (size_t i = 0; i < inner.size(); ++i) {
    char c = inner[i];
    if (c == '\\') {
      if (++i == inner.size()) return std::nullopt;
      c = inner[i];
      if (c != '"' && c != '`' && c != '$' && c != '\\') return std::nullopt;
    } else if (c == '%') {
      // A single "%" would be a field code, which autostart_exec_line() does not write, so just
      // the doubled form is read, as one "%".
      if (++i == inner.size() || inner[i] != '%') return std::nullopt;
    } else if (c == '"' || c == '`' || c == '$') {
      // Bare, these characters would end the quoting or have a meaning of their own, so the value
      // was not written here.
      return std::nullopt;
    }
    program += c;
  }
  return program;
}

}  // namespace

Result<AutostartPlace> default_autostart_place() {
  std::string config_home;
  // A relative or empty XDG_CONFIG_HOME is passed over in favour of ~/.config.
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
  return AutostartPlace{config_home + "/autostart/" + kEntryName, autostart_program(exe.string())};
}

std::string autostart_program(const std::string& running) {
  auto install = versioned_install_of(running);
  if (!install) return running;
  // The versioned path names one release for ever; `current` follows every update.
  const std::string current = install->root + "/current";
  struct stat info {};
  // lstat looks at the link itself: a missing `current`, or a plain folder of that name, leaves
  // the running path in use.
  if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return running;
  return current_program_path(*install);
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
  // For example, the path /a$b is quoted as "/a\$b" and stored as "/a\\$b"; a backslash in the
  // path ends up as four.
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
    (void)remove_leftover_file(place.entry_path + ".tmp");  // what a crash of an earlier write left
    return {};
  }
  // The autostart folder may not exist yet on a new account, and the entry could not be written
  // without it.
  if (auto made = make_folders(fs::path(place.entry_path).parent_path().string()); !made) return made;
  std::string entry =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=pebblenook\n"
      "Comment=Local-first visual bookmarks and second brain\n"
      "Icon=pebblenook\n"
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

// Goes through the entry line by line and rewrites an Exec line on three conditions: its value
// reads back as one of ours, it names another path than place.executable, and the install it lies
// in has place.executable as its current path. The file is written just when a line changed, so
// running this again does nothing.
Status mend_autostart_entry(const AutostartPlace& place) {
  auto text = read_file_text(place.entry_path);
  if (!text) return {};  // no entry: the user turned start at login off
  std::string mended;
  bool changed = false;
  std::istringstream lines(*text);
  std::string line;
  bool in_entry = false;
  while (std::getline(lines, line)) {
    // The trimmed copy serves for the tests alone; the line itself is copied with its spacing.
    std::string t = trim_ascii(line);
    // Exec lines in other groups, such as desktop actions, are left as they are.
    if (!t.empty() && t[0] == '[') in_entry = t == "[Desktop Entry]";
    if (in_entry && t.rfind("Exec=", 0) == 0) {
      // Only a release of the same install, which `current` now stands for.
      if (auto named = exec_line_program(std::string_view(t).substr(5)); named && *named != place.executable) {
        auto release = versioned_install_of(*named);
        if (release && current_program_path(*release) == place.executable) {
          line = "Exec=" + autostart_exec_line(place.executable);
          changed = true;
        }
      }
    }
    mended += line;
    // getline reaches the end of the file on a last line without a newline, so none is added there
    // and the file's ending is kept.
    if (!lines.eof()) mended += '\n';
  }
  if (!changed) return {};
  return replace_file(place.entry_path, mended, Durability::synced);
}

Status mend_autostart_entry() {
  auto place = default_autostart_place();
  if (!place) return make_error(place.error());
  return mend_autostart_entry(*place);
}

// One switch-off line in the group decides at once; otherwise the answer is whether the group was
// seen at all, so an unreadable file or one without the group reads as off.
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
      // Stays set once the group was met, while in_entry falls back at the next group header.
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
