#pragma once
// Which navigations the main window may make: its own schemes stay inside, web links open in the
// system browser, everything else is refused.
#include <functional>
#include <string>

#include "web/url.h"

namespace pebblenook {

// The scheme the front end is served from.
inline constexpr const char* PAGE_SCHEME = "pebblenook";

// True lets the navigation happen. An http or https URL is handed to open_external (its errors
// are the caller's to ignore) and refused.
bool guard_navigation(const web::Url& url, const std::function<void(const std::string&)>& open_external);

}  // namespace pebblenook
