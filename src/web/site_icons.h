#pragma once
// One icon per site of the library, kept as "site-" + domain + "." + type in the assets folder.
#include <map>
#include <string>

namespace pebblenook::web {

// Domain -> icon file name for the icon files in `folder` (regular files of at most 1 MiB named
// "site-" + domain + "." + extension). Never fails: an unreadable folder lists nothing.
std::map<std::string, std::string> list_site_icons(const std::string& folder);

}  // namespace pebblenook::web
