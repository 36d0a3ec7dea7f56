/*
 * Decides whether an Origin value belongs to the program's own extension, from two strings the
 * build passes in as macros. A missing macro stops the build and a malformed one fails its
 * compile-time shape check, so the run-time test is plain equality against the two.
 */
#include "server/extension_origins.h"

#include <algorithm>

#include "pebblenook_version.h"

#ifndef PEBBLENOOK_EXTENSION_ORIGIN_1
#error "PEBBLENOOK_EXTENSION_ORIGIN_1 is set by the build"
#endif
#ifndef PEBBLENOOK_EXTENSION_ORIGIN_2
#error "PEBBLENOOK_EXTENSION_ORIGIN_2 is set by the build"
#endif

namespace pebblenook::server {
namespace {

constexpr bool is_origin_shape(std::string_view origin) {
  constexpr std::string_view scheme = "chrome-extension://";
  // The scheme's 19 characters and the 32 of the id make 51. Testing the size first means the loop
  // below sees exactly 32 characters.
  if (origin.size() != 51 || origin.substr(0, scheme.size()) != scheme) return false;
  // Extension ids are 32 letters from a to p.
  for (char c : origin.substr(scheme.size()))
    if (c < 'a' || c > 'p') return false;
  return true;
}

constexpr std::string_view kOrigin1 = PEBBLENOOK_EXTENSION_ORIGIN_1;
constexpr std::string_view kOrigin2 = PEBBLENOOK_EXTENSION_ORIGIN_2;
static_assert(is_origin_shape(kOrigin1), "extension origin 1 must be chrome-extension:// and 32 letters a-p");
static_assert(is_origin_shape(kOrigin2), "extension origin 2 must be chrome-extension:// and 32 letters a-p");

}  // namespace

const std::array<std::string_view, 2> kExtensionOrigins = {kOrigin1, kOrigin2};
const std::string_view kProgramVersion = kProgramVersionText;

bool is_extension_origin(std::string_view value) {
  return value.size() == 51 && std::any_of(kExtensionOrigins.begin(), kExtensionOrigins.end(),
                                           [&](std::string_view o) { return o == value; });
}

}  // namespace pebblenook::server
