#pragma once
// The content-security policies sent as a response header: one for the program's own pages, and
// one for files served from the library, under which no script runs at all (a picture saved from
// the web may be an SVG carrying script; opened as a document it must never act as the program).
#include <string>

namespace pebblenook::platform {

inline constexpr const char* PAGE_ORIGIN = "pebblenook://localhost";
inline constexpr const char* RAW_SCHEME = "pebblenook-raw";
inline constexpr const char* ASSET_SCHEME = "asset";

// The page's policy, with the build's hashes of inline scripts added to script-src.
std::string page_content_policy(const std::string& script_hashes);
std::string asset_content_policy();

}  // namespace pebblenook::platform
