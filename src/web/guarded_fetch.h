#pragma once
// Downloading a URL into memory. Guarded, a fetch refuses anything that is not on the public
// internet (local names; loopback, private and link-local addresses; names that resolve to them)
// and checks every redirect hop again; unguarded, it fetches what the user asked for.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"
#include "web/http_client.h"
#include "web/ip_address.h"

namespace pebblenook::web {

struct FetchedBody {
  std::string body;  // the bytes as received (after content decoding)
  // The content-type header in ASCII lower case; "" when missing or not plain visible ASCII.
  std::string content_type;
};

// Whether a URL may be fetched at all: http or https with a host that is neither a local name
// ("localhost", "*.local", "*.lan", "*.internal", "*.home.arpa", "*.home", "*.corp",
// "*.intranet", single-label names) nor a non-public IP address. Pure; no network access.
bool is_fetchable_url(std::string_view url);

// GET `url` (which must start with "http://" or "https://" exactly), failing when the body grows
// past `limit` bytes. Guarded: at most 6 requests (5 redirects), each hop checked with
// is_fetchable_url and with every address its host resolves to, and connected only to those
// addresses. Errors are texts for the user: "only http(s) URLs are fetched", "not fetched: {url}
// is not a public address", "redirect without a location", "too many redirects", or the text of
// the URL parser or the HTTP client. Blocking; safe from any thread.
Result<FetchedBody> http_get_guarded(std::string_view url, uint64_t limit, bool guarded);
// The same through a given client (tests pass one with a fake resolver and connector). `failure`,
// when given, receives the client's failure kind of a request that failed.
Result<FetchedBody> http_get_guarded(HttpClient& client, std::string_view url, uint64_t limit, bool guarded,
                                     HttpFailure* failure = nullptr);

}  // namespace pebblenook::web
