#include "app/navigation_guard.h"

namespace pebblenook {

bool guard_navigation(const web::Url& url, const std::function<void(const std::string&)>& open_external) {
  const std::string page = PAGE_SCHEME;
  if (url.scheme == "ipc" || url.scheme == "asset" || url.scheme == page) return true;
  // The same origins in the http form some webviews give custom schemes.
  if (url.has_host() &&
      (url.host == "ipc.localhost" || url.host == "asset.localhost" || url.host == page + ".localhost"))
    return true;
  std::string href = url.href();
  if (href == "about:blank") return true;
  if (url.scheme == "http" || url.scheme == "https") {
    if (open_external) open_external(href);
    return false;
  }
  return false;
}

}  // namespace pebblenook
