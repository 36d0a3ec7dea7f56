/*
 * Maps domains to stored icon files by walking the folder and testing each entry's name before its
 * type and size, so unrelated files are passed over on their name alone.
 */
#include "web/site_icons.h"

#include <filesystem>

#include "text/unicode.h"
#include "web/site_icon_worker.h"

namespace pebblenook::web {
namespace {

constexpr uintmax_t kMaxIconFileBytes = 1024 * 1024;
constexpr std::string_view kIconPrefix = "site-";

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

std::map<std::string, std::string> list_site_icons(const std::string& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> icons;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return icons;
  // An error midway ends the walk and returns what was found so far.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (!text::is_valid_utf8(name) || name.rfind(kIconPrefix, 0) != 0 || !is_plain_file_name(name)) continue;
    std::string_view rest = std::string_view(name).substr(kIconPrefix.size());
    // The last dot splits domain from type: "example.com.png" gives "example.com".
    size_t dot = rest.rfind('.');
    if (dot == std::string_view::npos) continue;
    std::string_view domain = rest.substr(0, dot);
    if (!is_icon_domain(domain)) continue;
    std::error_code type_ec;
    // Looks at the entry itself, so a symbolic link is not a regular file here and is skipped.
    auto status = it->symlink_status(type_ec);
    if (type_ec || !fs::is_regular_file(status)) continue;
    auto size = it->file_size(type_ec);
    if (type_ec || size > kMaxIconFileBytes) continue;
    // With two types for one domain the file met later wins, and directory order is unspecified.
    icons[std::string(domain)] = name;
  }
  return icons;
}

}  // namespace pebblenook::web
