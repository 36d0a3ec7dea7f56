/*
 * Builds two Content-Security-Policy strings: a page policy that varies only in its script-src
 * hashes, and a fixed one for assets.
 */
#include "platform/content_policy.h"

namespace pebblenook::platform {

std::string page_content_policy(const std::string& script_hashes) {
  std::string script_src = "'self'";
  // The hashes come already quoted and separated by spaces, so one space joins them to 'self';
  // with none, 'self' stands alone.
  if (!script_hashes.empty()) script_src += " " + script_hashes;
  return "base-uri 'none'; "
         "connect-src pebblenook-raw:; "
         "default-src 'self' asset:; "
         "font-src 'self' data:; "
         "form-action 'none'; "
         "frame-src https://www.youtube-nocookie.com; "
         "img-src 'self' asset: https: http: data: blob:; "
         "media-src 'self' asset: https://video.twimg.com; "
         "object-src 'none'; "
         "script-src " +
         script_src +
         "; "
         "style-src 'self' 'unsafe-inline'";
}

std::string asset_content_policy() {
  return "default-src 'none'; img-src 'self' data:; media-src 'self'; style-src 'unsafe-inline'; sandbox";
}

}  // namespace pebblenook::platform
