/*
 * Maps asset requests to real files inside permitted folders. allow stores folders in canonical
 * form and resolve brings the requested path to the same form, so the two can be compared as plain
 * text. The folder list is shared between threads under mu_, which is held only while the list is
 * used.
 */
#include "platform/asset_scope.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "web/url.h"

namespace pebblenook::platform {

namespace fs = std::filesystem;

Status AssetScope::allow(const std::string& folder) {
  std::error_code ec;
  // The weak form also accepts a folder that does not exist yet.
  fs::path real = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  if (ec) return make_error(ec.message());
  std::string text = real.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  std::lock_guard lock(mu_);
  if (std::find(folders_.begin(), folders_.end(), text) == folders_.end()) folders_.push_back(text);
  return {};
}

Result<std::string> AssetScope::resolve(std::string_view request_path) const {
  // Only the separator slash goes, before decoding: "/%2Fhome%2Fa.png" becomes "/home/a.png".
  if (!request_path.empty() && request_path.front() == '/') request_path.remove_prefix(1);
  std::string path = web::percent_decode(request_path);
  // A zero byte would end the path early in C calls such as stat.
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
    return make_error("asset path is not absolute");
  std::error_code ec;
  // Resolves links and "..", so a link inside an allowed folder is judged by its target.
  fs::path real = fs::canonical(path, ec);
  if (ec) return make_error("asset not found");
  std::string text = real.string();
  bool inside = false;
  {
    std::lock_guard lock(mu_);
    for (const auto& folder : folders_) {
      // The character after the prefix must be a slash: "/srv/pics" admits "/srv/pics/a.png" but
      // not "/srv/pics2/a.png". The root already ends in one and is exempt.
      if (text.size() > folder.size() && text.compare(0, folder.size(), folder) == 0 &&
          (folder == "/" || text[folder.size()] == '/')) {
        inside = true;
        break;
      }
    }
  }
  if (!inside) return make_error("asset path not allowed");
  struct stat st {};
  if (::stat(text.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return make_error("asset not found");
  return text;
}

std::string asset_content_type(std::string_view path) {
  auto dot = path.rfind('.');
  std::string ext;
  // A dot followed by a slash belongs to a folder name, so "/a.b/file" has no extension.
  if (dot != std::string_view::npos && path.find('/', dot) == std::string_view::npos)
    for (char c : path.substr(dot + 1)) ext += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const std::pair<const char*, const char*> kTypes[] = {
      {"png", "image/png"},   {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},  {"gif", "image/gif"},
      {"webp", "image/webp"}, {"svg", "image/svg+xml"},   {"ico", "image/x-icon"}, {"bmp", "image/bmp"},
      {"avif", "image/avif"}, {"pdf", "application/pdf"}, {"mp4", "video/mp4"},    {"webm", "video/webm"},
      {"mp3", "audio/mpeg"},  {"txt", "text/plain"},      {"md", "text/plain"},
  };
  for (auto [e, type] : kTypes)
    if (ext == e) return type;
  return "application/octet-stream";
}

}  // namespace pebblenook::platform
