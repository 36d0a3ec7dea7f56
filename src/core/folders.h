#pragma once
// The per-user folders of the program (data and config, after the XDG base directories) and the
// user's own folders (home, Documents, Downloads) as the XDG user directories name them.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace pebblenook {

inline constexpr const char* APP_IDENTIFIER = "com.brightfold.desktop";

// BRIGHTFOLD_DATA_DIR when set (even empty, used unchanged), else $XDG_DATA_HOME (else
// ~/.local/share) plus the identifier; "unknown path" without a home folder. Creates nothing.
Result<std::string> data_dir();
// The same with BRIGHTFOLD_CONFIG_DIR and $XDG_CONFIG_HOME (else ~/.config).
Result<std::string> config_dir();

// $HOME when set and not empty, else the password database's entry.
std::optional<std::string> home_dir();
// The folder of a user-dirs.dirs entry ("DOCUMENTS", "DOWNLOAD", ...) in $XDG_CONFIG_HOME (else
// ~/.config): a "$HOME/..." value or an absolute path. Nothing when the entry is absent.
std::optional<std::string> xdg_user_dir(std::string_view name);

}  // namespace pebblenook
