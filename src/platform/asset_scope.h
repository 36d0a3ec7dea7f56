#pragma once
// The folders the page may load local files from through the "asset" scheme. A request names an
// absolute path; it is served only when its real path (links resolved) stays inside an allowed
// folder.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace pebblenook::platform {

class AssetScope {
 public:
  // Allows the folder and everything below it. The folder need not exist yet.
  Status allow(const std::string& folder);
  // The real path of the file a request path names ("/" + the percent-encoded absolute path, as
  // in asset://localhost/%2Fhome%2F...), or an error when it is outside every allowed folder,
  // missing or not a regular file.
  Result<std::string> resolve(std::string_view request_path) const;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> folders_;  // real paths, without a trailing "/"
};

// The content type an asset is served with, by its extension.
std::string asset_content_type(std::string_view path);

}  // namespace pebblenook::platform
