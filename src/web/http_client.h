#pragma once
// The one HTTP client of the process (libcurl underneath): a browser-like User-Agent, a time
// limit per call, proxies from the environment, kept-alive connections, and redirect following
// done here rather than inside libcurl so that every hop goes through the same resolver and the
// same address checks.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "web/net.h"

namespace pebblenook::web {

enum class HttpMethod { get, head };

struct HttpRequest {
  std::string url;  // http or https
  HttpMethod method = HttpMethod::get;
  // The call fails (never truncates) when the body grows past this many bytes.
  uint64_t body_limit = 0;
  bool follow_redirects = true;  // at most HttpClientConfig::max_redirects
  // False: the call ends as soon as the body starts, with the status and headers and no body
  // (a GET that only asks whether a page answers).
  bool read_body = true;
  // Called with each piece of the body as it arrives: its length and the length the server
  // announced (Content-Length; 0 when none).
  std::function<void(size_t chunk, uint64_t announced)> on_chunk = nullptr;
  // When set, the final response's body goes here piece by piece instead of into
  // HttpResponse::body, and body_limit counts the bytes handed over. An error stops the call with
  // its text. The bodies of redirects never reach it.
  std::function<Status(std::string_view piece)> write_body = nullptr;
  // Asks for the body as it is stored ("Accept-Encoding: identity") and never decodes one sent
  // compressed anyway, so that the limit counts the bytes that actually arrive.
  bool identity_encoding = false;
};

struct HttpResponse {
  long status = 0;
  std::string url;                                           // the URL that gave this response (after redirects)
  std::vector<std::pair<std::string, std::string>> headers;  // names in ASCII lower case, in order
  std::string body;

  // The value of the first header with this (lower-case) name.
  const std::string* header(std::string_view name) const;
};

// What kind of failure a call ended in, for callers that react to kinds (the link check).
enum class HttpErrorKind {
  status,           // the server answered 400 or above
  host_not_found,   // the name did not resolve, or resolved to nothing
  address_refused,  // the address check of the call refused a resolved address
  connect,          // no connection could be made
  timeout,          // the call's time limit passed
  too_large,        // the body grew past the limit
  redirect,         // too many redirects, or a redirect to something that is not http(s)
  tls,              // the secure connection failed: handshake, certificate or its check
  cut_off,          // the connection closed before the whole answer came (or before any)
  other,            // protocol and URL errors, and the rest
};

// The kind of a libcurl result code (a CURLcode; `int` keeps curl's header out of this one).
HttpErrorKind http_error_kind(int curl_code);

// The sentence the user reads for a failure of a common cause (no network or an unknown name, a
// refused connection, a time-out, a failed secure connection, a connection cut off), in place of the client's own
// English; nullptr for the other kinds, whose text is shown as it is.
const char* common_failure_text(HttpErrorKind kind);

// The sentence for a write that found the disk full (ENOSPC or EDQUOT); nullptr for other errors.
const char* disk_full_text(int err);

struct HttpFailure {
  HttpErrorKind kind = HttpErrorKind::other;
  long status = 0;  // for HttpErrorKind::status
};

struct HttpClientConfig {
  std::string user_agent;
  std::chrono::milliseconds timeout{15000};  // per request, from name resolution to the last body byte
  int max_redirects = 10;
};

// Decides whether a request may connect to the addresses its host resolved to.
using AddressCheck = std::function<bool(const std::vector<IpAddress>&)>;

class HttpClient {
 public:
  HttpClient(HttpClientConfig config, std::shared_ptr<Resolver> resolver, std::shared_ptr<Connector> connector);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // One call, following redirects when the request says so. Statuses of 400 and above fail with
  // the client's text naming the status; a 3xx answer without a usable location is returned as is.
  // Safe to call from any number of threads at once.
  Result<HttpResponse> send(const HttpRequest& request, HttpFailure* failure = nullptr);

  // Exactly one request, 3xx answers returned as they are. The host is resolved once, `check`
  // (when given) judges all of its addresses, and the connection goes only to those addresses:
  // libcurl never resolves the name again. Requests that pass a check never share connections
  // with requests that do not.
  Result<HttpResponse> send_once(const HttpRequest& request, const AddressCheck& check, HttpFailure* failure = nullptr);

  const HttpClientConfig& config() const { return config_; }

 private:
  struct Pool;
  HttpClientConfig config_;
  std::shared_ptr<Resolver> resolver_;
  std::shared_ptr<Connector> connector_;
  std::unique_ptr<Pool> checked_pool_;
  std::unique_ptr<Pool> unchecked_pool_;
};

// The shared client, created on first use with the system resolver, direct connections, a
// 15-second limit per call and the program's User-Agent.
HttpClient& http_agent();

extern const char* const kUserAgent;

}  // namespace pebblenook::web
