#pragma once
// The Origin values of the program's own browser extension: the only pages that may use the
// extension API. Fixed when the program is built (see cmake/core_deps.cmake).
#include <array>
#include <string_view>

namespace pebblenook::server {

// "chrome-extension://" followed by a 32-letter extension id: 51 characters each.
extern const std::array<std::string_view, 2> kExtensionOrigins;

// True only for a byte-for-byte match of one of the two origins.
bool is_extension_origin(std::string_view value);

// The program's version text, as the build gives it.
extern const std::string_view kProgramVersion;

}  // namespace pebblenook::server
