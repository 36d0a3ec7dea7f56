/*
 * Works out folder paths from the environment afresh on each call and creates none of them. The
 * data and config folders share one chain: an override variable, then an XDG base variable, then a
 * default below the home folder. Looking up a user folder starts from the same config base, reads
 * user-dirs.dirs there and parses it line by line. The home folder serves both as that last
 * fallback and as the value of $HOME inside the file.
 */
#include "core/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace pebblenook {

namespace {
// XDG base directories: a variable that is unset, empty or relative is ignored.
std::optional<std::string> xdg_base(const char* variable, const char* under_home) {
  const char* v = std::getenv(variable);
  if (v && v[0] == '/') return std::string(v);
  // Home is asked for only now, so an absolute XDG variable is enough even for a user with no home
  // folder.
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home + "/" + under_home;
}

Result<std::string> app_folder(const char* override_variable, const char* xdg_variable, const char* under_home) {
  // The override is the whole answer: no identifier is appended, and a relative path passes here
  // although xdg_base would ignore one.
  if (const char* v = std::getenv(override_variable)) return std::string(v);
  auto base = xdg_base(xdg_variable, under_home);
  if (!base) return make_error("unknown path");
  return *base + "/" + APP_IDENTIFIER;
}
}  // namespace

Result<std::string> data_dir() { return app_folder("BRIGHTFOLD_DATA_DIR", "XDG_DATA_HOME", ".local/share"); }
Result<std::string> config_dir() { return app_folder("BRIGHTFOLD_CONFIG_DIR", "XDG_CONFIG_HOME", ".config"); }

std::optional<std::string> home_dir() {
  const char* h = std::getenv("HOME");
  if (h && h[0]) return std::string(h);
  // sysconf answers -1 when it has no fixed limit, hence the fallback size.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 with found left null when the user has no entry, so both are tested.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_dir || !found->pw_dir[0])
    return std::nullopt;
  // pw_dir points into buf, so it must be copied before buf is destroyed.
  return std::string(found->pw_dir);
}

std::optional<std::string> xdg_user_dir(std::string_view name) {
  // Read by hand rather than through GLib: GLib caches these folders (and $HOME) for the life of
  // the process, so a changed environment would never be seen.
  auto config = xdg_base("XDG_CONFIG_HOME", ".config");
  if (!config) return std::nullopt;
  std::ifstream in(*config + "/user-dirs.dirs");
  if (!in) return std::nullopt;
  std::string key = "XDG_" + std::string(name) + "_DIR";
  std::optional<std::string> found;
  std::string line;
  while (std::getline(in, line)) {
    std::string_view l = line;
    while (!l.empty() && (l[0] == ' ' || l[0] == '\t')) l.remove_prefix(1);
    if (l.substr(0, key.size()) != key) continue;
    l.remove_prefix(key.size());
    while (!l.empty() && (l[0] == ' ' || l[0] == '\t')) l.remove_prefix(1);
    // The key matched only as a prefix; requiring "=" here rejects a longer name that begins with
    // it.
    if (l.empty() || l[0] != '=') continue;
    l.remove_prefix(1);
    while (!l.empty() && (l[0] == ' ' || l[0] == '\t')) l.remove_prefix(1);
    if (l.empty() || l[0] != '"') continue;
    l.remove_prefix(1);
    std::string value;
    if (l.substr(0, 5) == "$HOME") {
      auto home = home_dir();
      if (!home) continue;
      value = *home;
      l.remove_prefix(5);
    } else if (l.empty() || l[0] != '/') {
      continue;
    }
    // With home /home/ann, "$HOME/Docs/" starts as /home/ann, gains "/Docs/" here and loses the
    // last slash below. A backslash is dropped and the next character taken literally, so an
    // escaped quote does not end the value.
    for (size_t i = 0; i < l.size() && l[i] != '"'; ++i) {
      if (l[i] == '\\' && i + 1 < l.size()) ++i;
      value += l[i];
    }
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    found = value;  // the last entry wins, as in the reference reader
  }
  return found;
}

}  // namespace pebblenook
