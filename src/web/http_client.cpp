// The libcurl adapter for calls answered in memory (http_stream.cpp streams large bodies); no
// other file calls curl_easy_*.
#include "web/http_client.h"

#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "web/url.h"

namespace pebblenook::web {

const char* const kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/140.0 "
    "Safari/537.36 pebblenook/0.6";

// Compares exactly, and on_header stores names in lower case, so ask for "content-type", not
// "Content-Type". With repeated headers the first wins. The pointer is into this response and
// lasts only as long as its headers do.
const std::string* HttpResponse::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (n == name) return &v;
  return nullptr;
}

namespace {

using Clock = std::chrono::steady_clock;

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// What the callbacks of one request share with it.
struct Transfer {
  uint64_t body_limit = 0;
  bool read_body = true;
  // Set when on_body stops a request that wants only the head, so send_once can tell this wanted
  // stop from a real write error.
  bool stopped_after_head = false;
  bool too_large = false;
  std::string body;
  long last_status_line = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  Connector* connector = nullptr;
  // These two point at members of the request, which may be empty functions; hence both the
  // pointer and the function are tested before a call.
  const std::function<void(size_t, uint64_t)>* on_chunk = nullptr;
  const std::function<Status(std::string_view)>* write_body = nullptr;
  uint64_t received = 0;  // bytes counted against body_limit
  // The text of a failed write_body, reported in place of libcurl's general write error.
  std::string write_error;
  CURL* curl = nullptr;
};

// The first content-length decides; a missing or non-numeric one gives 0. The result is only
// passed to on_chunk as the expected total, and the size limit doesn't depend on it.
uint64_t announced_length(const std::vector<std::pair<std::string, std::string>>& headers) {
  for (const auto& [name, value] : headers) {
    if (name != "content-length") continue;
    uint64_t n = 0;
    for (char ch : value) {
      if (ch < '0' || ch > '9') return 0;
      n = n * 10 + static_cast<uint64_t>(ch - '0');
    }
    return n;
  }
  return 0;
}

// Returning anything but `n` tells libcurl to abort, and the flags in Transfer record why.
// Exceptions are caught here because they must not unwind through libcurl's C code.
size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  try {
    if (!t->read_body) {
      t->stopped_after_head = true;
      return 0;
    }
    // A body of exactly the limit passes: with a limit of 100 and 90 received, 10 more bytes fit
    // and 11 stop the transfer. The test comes before delivery, so neither the body nor write_body
    // gets bytes beyond the limit.
    if (t->received + n > t->body_limit) {
      t->too_large = true;
      return 0;  // makes libcurl stop with a write error
    }
    t->received += n;
    if (t->write_body && *t->write_body) {
      // Read from the handle because the status isn't stored in Transfer until the transfer is
      // over. Skipping a redirect's body keeps it out of the caller's output.
      long status = 0;
      curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
      if (status >= 300 && status < 400) return n;  // a redirect's own body, followed by send()
      if (auto written = (*t->write_body)(std::string_view(data, n)); !written) {
        t->write_error = written.error();
        return 0;
      }
    } else {
      t->body.append(data, n);
    }
    if (t->on_chunk && *t->on_chunk) (*t->on_chunk)(n, announced_length(t->headers));
    return n;
  } catch (...) {
    return 0;
  }
}

// Header lines arrive with their CR LF, which is trimmed here together with the outer blanks;
// inner ones stay.
std::string trim_spaces(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return std::string(s.substr(b, e - b));
}

// libcurl passes one whole header line per call, without a terminating zero, so the length must
// come from `n`. "Content-Type: Text/HTML" is stored as "content-type" with the value "Text/HTML".
size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  try {
    std::string_view line(data, n);
    if (line.substr(0, 5) == "HTTP/") {
      t->headers.clear();  // a new response head (after 100 Continue or a proxy's CONNECT answer)
      return n;
    }
    size_t colon = line.find(':');
    // The blank line that ends the head has no colon. It is skipped but reported as consumed,
    // since returning less would abort the transfer.
    if (colon == std::string_view::npos || colon == 0) return n;
    std::string name(line.substr(0, colon));
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    t->headers.emplace_back(std::move(name), trim_spaces(line.substr(colon + 1)));
    return n;
  } catch (...) {
    return 0;
  }
}

// Address bytes stay in network order, while the port is turned into host order. An IPv4 address
// uses the first 4 bytes of the array.
std::optional<Endpoint> endpoint_of(const sockaddr* sa) {
  Endpoint e;
  if (sa->sa_family == AF_INET) {
    auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    std::memcpy(e.address.bytes.data(), &in->sin_addr, 4);
    e.port = ntohs(in->sin_port);
    return e;
  }
  if (sa->sa_family == AF_INET6) {
    auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    e.address.v6 = true;
    std::memcpy(e.address.bytes.data(), &in6->sin6_addr, 16);
    e.port = ntohs(in6->sin6_port);
    return e;
  }
  return std::nullopt;
}

// libcurl calls this before it connects, which lets the connector send the connection to another
// endpoint. Without a connector, or for another address family, the address stays as libcurl chose
// it.
curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* address) noexcept {
  auto* t = static_cast<Transfer*>(user);
  try {
    auto wanted = endpoint_of(&address->addr);
    if (wanted && t->connector) {
      // The route may change the address family, so length and family are rewritten with the
      // address and the socket is created from the new values.
      Endpoint to = t->connector->route(*wanted);
      // libcurl keeps room for any socket address behind `addr` and connects to what we leave there.
      sockaddr_storage storage{};
      if (to.address.v6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(to.port);
        std::memcpy(&in6->sin6_addr, to.address.bytes.data(), 16);
        address->addrlen = sizeof(sockaddr_in6);
        address->family = AF_INET6;
      } else {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(to.port);
        std::memcpy(&in->sin_addr, to.address.bytes.data(), 4);
        address->addrlen = sizeof(sockaddr_in);
        address->family = AF_INET;
      }
      std::memcpy(&address->addr, &storage, address->addrlen);
    }
    // Close-on-exec keeps programs started by this process from inheriting the connection.
    return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  } catch (...) {
    return CURL_SOCKET_BAD;
  }
}

// The once flag lets clients be constructed on several threads while libcurl's global setup runs a
// single time.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// libcurl reads only the lower-case http_proxy (a defence for CGI programs, where HTTP_PROXY can
// come from a request header); a desktop program honours the upper-case form too.
std::string upper_case_http_proxy(std::string_view scheme) {
  // A lower-case variable that is set wins, and libcurl reads it by itself, so there is nothing to
  // add.
  if (scheme != "http" || !env("http_proxy").empty()) return "";
  return env("HTTP_PROXY");
}

// Lets an error path fill the optional `failure` and return the message in one statement. `status`
// stays 0 unless the server answered with an HTTP error.
Error fail(HttpFailure* failure, HttpErrorKind kind, std::string message, long status = 0) {
  if (failure) *failure = HttpFailure{kind, status};
  return make_error(std::move(message));
}

bool is_visible_ascii_or_tab(std::string_view s) {
  for (unsigned char c : s)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

}  // namespace

// Idle easy handles, each holding its own kept-alive connections. libcurl's shared connection
// cache is documented as unsafe across threads, so reuse comes from handing whole handles around.
struct HttpClient::Pool {
  std::mutex mutex;
  // Guarded by `mutex`. A handle in use isn't in this list, so a transfer runs without holding the
  // lock.
  std::vector<EasyHandle> idle;
  // Limits idle handles, not parallel requests: with ten transfers at once, the last two handles
  // given back to a full list are closed.
  static constexpr size_t kMaxIdle = 8;

  EasyHandle take() {
    {
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        // Takes the handle returned last, whose connections have had the least time to go stale.
        EasyHandle h = std::move(idle.back());
        idle.pop_back();
        // The reset also drops the old options, which still point at the previous call's Transfer
        // and error buffer, both gone by now.
        curl_easy_reset(h.get());  // keeps the handle's live connections
        return h;
      }
    }
    return EasyHandle(curl_easy_init());
  }
  void give_back(EasyHandle h) {
    std::lock_guard lock(mutex);
    if (idle.size() < kMaxIdle) idle.push_back(std::move(h));
  }
};

HttpClient::HttpClient(HttpClientConfig config, std::shared_ptr<Resolver> resolver,
                       std::shared_ptr<Connector> connector)
    : config_(std::move(config)),
      resolver_(std::move(resolver)),
      connector_(std::move(connector)),
      checked_pool_(std::make_unique<Pool>()),
      unchecked_pool_(std::make_unique<Pool>()) {
  // The pools start empty and create handles on demand, so this runs before the client's first
  // handle exists.
  global_init();
}

// Defined here because destroying the pools needs the complete Pool type.
HttpClient::~HttpClient() = default;

// Runs one request: parse, resolve, check, pin the addresses, then a blocking transfer. A 3xx
// answer is returned as a success for the caller to follow, while a status of 400 or more normally
// becomes an error.
Result<HttpResponse> HttpClient::send_once(const HttpRequest& request, const AddressCheck& check,
                                           HttpFailure* failure) {
  const auto start = Clock::now();
  auto url = parse_url(request.url);
  if (!url) return fail(failure, HttpErrorKind::other, url.error());
  if ((url->scheme != "http" && url->scheme != "https") || !url->has_host() || url->host.empty())
    return fail(failure, HttpErrorKind::other, "only http(s) URLs are fetched");
  const uint16_t port = url->port.value_or(url->scheme == "https" ? 443 : 80);

  // Resolve once; libcurl is then told these addresses and never asks the name again, so the
  // addresses that were checked are the ones it connects to.
  std::vector<IpAddress> addresses;
  bool literal = url->host_kind == HostKind::ipv4 || url->host_kind == HostKind::ipv6;
  if (literal) {
    // An IPv6 host is kept in brackets; dropping the first and last byte leaves the form that
    // parse_ip_address takes.
    std::string bare = url->host_kind == HostKind::ipv6 ? url->host.substr(1, url->host.size() - 2) : url->host;
    addresses.push_back(*parse_ip_address(bare));
  } else {
    auto resolved = resolver_->resolve(url->host, port, config_.timeout);
    if (!resolved) return fail(failure, HttpErrorKind::host_not_found, resolved.error());
    if (resolved->empty())
      return fail(failure, HttpErrorKind::host_not_found, "could not resolve host " + url->host + ": no address");
    addresses = std::move(*resolved);
  }
  // Runs for literal addresses too, and sees the whole list before any connection is made.
  if (check && !check(addresses))
    return fail(failure, HttpErrorKind::address_refused, "address of " + url->host + " refused");

  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  // Resolving and transfer share one timeout: if 4 of 15 seconds went on the lookup, libcurl gets
  // 11. A remainder of 0 must not reach libcurl, where it means no time limit.
  auto remaining = config_.timeout - elapsed;
  if (remaining.count() <= 0) return fail(failure, HttpErrorKind::timeout, "timed out resolving " + url->host);

  std::unique_ptr<curl_slist, SlistDeleter> pins;
  if (!literal) {
    // The form is host:port:list, with IPv6 in brackets. For host a.example on port 443 with IPv4
    // address A and IPv6 address B it is "a.example:443:A,[B]".
    std::string pin = url->host + ":" + std::to_string(port) + ":";
    for (size_t i = 0; i < addresses.size(); ++i) {
      if (i) pin += ",";
      pin += addresses[i].v6 ? "[" + addresses[i].to_string() + "]" : addresses[i].to_string();
    }
    pins.reset(curl_slist_append(nullptr, pin.c_str()));
    // Some libcurl versions drop a trailing dot from the name before looking it up: pin that
    // form too, so that no version can fall back to resolving the name itself.
    std::string bare = url->host;
    while (!bare.empty() && bare.back() == '.') bare.pop_back();
    if (bare != url->host && !bare.empty()) {
      // Cutting the host off the front of `pin` leaves the port and address list, so both entries
      // hold the same addresses.
      std::string second = bare + pin.substr(url->host.size());
      curl_slist_append(pins.get(), second.c_str());
    }
  }

  // A reused connection skips the address step, so one opened without a check must not serve a
  // checked request. Separate pools keep the two apart.
  Pool& pool = check ? *checked_pool_ : *unchecked_pool_;
  EasyHandle h = pool.take();
  if (!h) return fail(failure, HttpErrorKind::other, "the HTTP client could not start");
  CURL* c = h.get();
  // The handle gets raw pointers to this object, the error buffer and the lists, so they must all
  // live until curl_easy_perform returns.
  Transfer t;
  t.body_limit = request.body_limit;
  t.read_body = request.read_body;
  t.connector = connector_.get();
  t.on_chunk = &request.on_chunk;
  t.write_body = &request.write_body;
  t.curl = c;
  char errbuf[CURL_ERROR_SIZE] = {};
  const std::string href = url->href(true);  // the fragment is never sent
  const std::string proxy = upper_case_http_proxy(url->scheme);

  curl_easy_setopt(c, CURLOPT_URL, href.c_str());
  curl_easy_setopt(c, CURLOPT_USERAGENT, config_.user_agent.c_str());
  // Keeps libcurl from using signals for timeouts, which isn't reliable in a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
  // Redirects are left to the callers, so each hop comes back through the resolve and check steps
  // above.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  std::unique_ptr<curl_slist, SlistDeleter> extra_headers;
  if (request.identity_encoding) {
    // No CURLOPT_ACCEPT_ENCODING: libcurl then decodes nothing, whatever the server sends.
    extra_headers.reset(curl_slist_append(nullptr, "Accept-Encoding: identity"));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, extra_headers.get());
  } else {
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  }
  // Lets libcurl refuse early when the announced length is over the limit; on_body covers bodies
  // of unknown length. A limit of 0 isn't passed on, because libcurl takes it as unlimited.
  if (request.read_body && request.body_limit > 0)
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.body_limit));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &t);
  if (pins) curl_easy_setopt(c, CURLOPT_RESOLVE, pins.get());
  if (!proxy.empty()) curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
  if (request.method == HttpMethod::head) curl_easy_setopt(c, CURLOPT_NOBODY, 1L);

  CURLcode code = curl_easy_perform(c);
  long status = 0;
  // Must come before give_back: afterwards another thread may take and reset the handle, so `c` is
  // not to be used below.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  pool.give_back(std::move(h));

  // The abort that on_body asked for after the head counts as success.
  if (code == CURLE_WRITE_ERROR && t.stopped_after_head) code = CURLE_OK;
  if (code != CURLE_OK) {
    // The recorded causes come first, because libcurl's own code for them says only that writing
    // failed.
    if (!t.write_error.empty()) return fail(failure, HttpErrorKind::other, t.write_error);
    if (t.too_large || code == CURLE_FILESIZE_EXCEEDED)
      return fail(failure, HttpErrorKind::too_large,
                  "the response is larger than " + std::to_string(request.body_limit) + " bytes");
    std::string message = errbuf[0] ? errbuf : curl_easy_strerror(code);
    return fail(failure, http_error_kind(code), message, code == CURLE_HTTP_RETURNED_ERROR ? status : 0);
  }
  HttpResponse response;
  response.status = status;
  // Keeps the fragment, unlike the URL sent. send() resolves a relative Location against this
  // value.
  response.url = url->href();
  response.headers = std::move(t.headers);
  response.body = std::move(t.body);
  return response;
}

// Every hop is a fresh send_once with its own timeout and body limit, so a chain of redirects can
// take several times the configured timeout. No address check is passed, so these requests use the
// unchecked pool.
Result<HttpResponse> HttpClient::send(const HttpRequest& request, HttpFailure* failure) {
  HttpRequest hop = request;
  for (int redirects = 0;; ++redirects) {
    auto response = send_once(hop, nullptr, failure);
    if (!response || !request.follow_redirects || response->status < 300 || response->status > 399) return response;
    const std::string* location = response->header("location");
    // A 3xx without a usable Location isn't an error here; the caller gets the response as it is.
    if (!location || !is_visible_ascii_or_tab(*location)) return response;
    auto next = parse_url(*location, response->url);
    if (!next) return fail(failure, HttpErrorKind::redirect, next.error());
    if (next->scheme != "http" && next->scheme != "https")
      return fail(failure, HttpErrorKind::redirect, "redirect to a URL that is not http(s): " + next->href());
    // With max_redirects at 10, ten redirects are followed and an eleventh fails, which makes at
    // most 11 requests.
    if (redirects == config_.max_redirects)
      return fail(failure, HttpErrorKind::redirect,
                  "too many redirects (more than " + std::to_string(config_.max_redirects) + ")");
    hop.url = next->href();
  }
}

HttpClient& http_agent() {
  // Built on first use, which C++ makes thread-safe, and shared by all callers until the program
  // ends. Each request gets 15 seconds, including the name lookup, and send() follows up to 10
  // redirects.
  static HttpClient client(HttpClientConfig{kUserAgent, std::chrono::seconds(15), 10}, system_resolver(),
                           direct_connector());
  return client;
}

}  // namespace pebblenook::web
