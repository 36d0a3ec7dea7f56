#pragma once
// The URL normalised for duplicate detection, and the host without leading "www." labels.
#include <string>
#include <string_view>

namespace pebblenook {

// "" when the trimmed text does not parse as a URL. Never fails.
std::string make_url_key(std::string_view url);
// "" when the text does not parse as a URL or has no host. Never fails.
std::string domain_of(std::string_view url);

}  // namespace pebblenook
