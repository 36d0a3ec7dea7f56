/*
 * Downloads a URL into memory, either directly or hop by hop with address checks. The guarded path
 * sends one request at a time and follows redirects itself, so each new URL goes through the host
 * check and the resolved-address check before its request is sent. The unguarded path leaves
 * redirects to the client.
 */
#include "web/guarded_fetch.h"

#include "web/public_host.h"
#include "web/url.h"

namespace pebblenook::web {
namespace {

constexpr int kMaxGuardedRequests = 6;

std::string clean_content_type(const std::string* value) {
  if (!value) return "";
  std::string out;
  // One control or non-ASCII byte discards the whole value. The unsigned type matters: a signed
  // char above 0x7F would be negative.
  for (unsigned char c : *value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return "";
    out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return out;
}

bool is_visible_ascii_or_tab(std::string_view s) {
  for (unsigned char c : s)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

FetchedBody to_fetched(HttpResponse&& response) {
  return FetchedBody{std::move(response.body), clean_content_type(response.header("content-type"))};
}

}  // namespace

bool is_fetchable_url(std::string_view text) {
  auto url = parse_url(text);
  if (!url || (url->scheme != "http" && url->scheme != "https") || !url->has_host()) return false;
  return is_public_host(url->host);
}

Result<FetchedBody> http_get_guarded(HttpClient& client, std::string_view url, uint64_t limit, bool guarded,
                                     HttpFailure* failure_out) {
  if (url.substr(0, 7) != "http://" && url.substr(0, 8) != "https://")
    return make_error("only http(s) URLs are fetched");
  HttpRequest request{std::string(url), HttpMethod::get, limit, true};
  if (!guarded) {
    auto response = client.send(request, failure_out);
    if (!response) return Error{response.error()};
    return to_fetched(std::move(*response));
  }

  request.follow_redirects = false;
  // One non-public address refuses the whole host, even if others are public. An empty list can't
  // reach this test, because send_once fails first when nothing resolves.
  auto all_public = [](const std::vector<IpAddress>& addresses) {
    for (const auto& a : addresses)
      if (!is_public_ip(a)) return false;
    return true;
  };
  for (int requests = 1;; ++requests) {
    auto not_public = [&] { return make_error("not fetched: " + request.url + " is not a public address"); };
    if (!is_fetchable_url(request.url)) return not_public();
    HttpFailure failure;
    auto response = client.send_once(request, all_public, &failure);
    if (!response) {
      if (failure_out) *failure_out = failure;
      // Both kinds give the same text, so the message doesn't tell an unknown name from a refused
      // address; `failure_out` still holds the difference.
      if (failure.kind == HttpErrorKind::address_refused || failure.kind == HttpErrorKind::host_not_found)
        return not_public();
      return Error{response.error()};
    }
    // Any 3xx counts as a redirect here, so a 304 without a Location header ends in an error.
    if (response->status < 300 || response->status > 399) return to_fetched(std::move(*response));
    const std::string* location = response->header("location");
    if (!location || !is_visible_ascii_or_tab(*location)) return make_error("redirect without a location");
    // A relative Location is resolved against the current hop, not the first URL.
    auto next = parse_url(*location, request.url);
    if (!next) return Error{next.error()};
    request.url = next->href();
    // A redirect in answer to request 6 ends the loop, so five redirects can be followed.
    if (requests == kMaxGuardedRequests) return make_error("too many redirects");
  }
}

Result<FetchedBody> http_get_guarded(std::string_view url, uint64_t limit, bool guarded) {
  return http_get_guarded(http_agent(), url, limit, guarded);
}

}  // namespace pebblenook::web
