// The libcurl adapter for streamed bodies (HttpClient in http_client.cpp is the other one).
#include "web/http_stream.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace pebblenook::web {
namespace {

using Clock = std::chrono::steady_clock;

// One Transfer lives on stream_get's stack and reaches every callback through its user pointer.
// The callbacks run inside curl_easy_perform on the calling thread, so only the cancel flag has to
// be atomic.
struct Transfer {
  const StreamLimits& limits;
  StreamSink& sink;
  const std::atomic<bool>& cancel;
  CURL* curl;

  bool awaiting_head = true;   // false once the final response head is complete
  bool request_sent = false;   // a request of the current hop went out: its head clock runs
  bool location_seen = false;  // the head being read names a Location
  // One clock serves both limits: on_request restarts it for the head, on_header for the body.
  Clock::time_point clock_start = Clock::now();
  bool begun = false;
  std::optional<StreamFailure> stopped = std::nullopt;  // why this side ended the transfer

  // The first reason wins, so a later stop cannot hide the real cause. The constant false lets
  // begin_once return the call directly.
  bool stop(StreamFailure::Kind kind, std::string message, HttpErrorKind cause = HttpErrorKind::other) {
    if (!stopped) stopped = StreamFailure{kind, std::move(message), cause};
    return false;
  }

  bool begin_once() {
    // The flag is set before the sink is called, so begin() runs at most once even when it fails.
    if (begun) return true;
    begun = true;
    auto started = sink.begin();
    if (!started) return stop(StreamFailure::sink, started.error());
    return true;
  }
};

std::string seconds_text(std::chrono::milliseconds ms) {
  auto whole = ms.count() / 1000;
  // 30000 ms reads "30 seconds", while 1500 ms is not whole seconds and reads "1500 ms".
  if (whole * 1000 == ms.count()) return std::to_string(whole) + " seconds";
  return std::to_string(ms.count()) + " ms";
}

// Called when a connection is ready and a request is about to go out on it (every hop).
int on_request(void* user, char*, char*, int, int) noexcept {
  auto* t = static_cast<Transfer*>(user);
  t->request_sent = true;
  t->awaiting_head = true;
  t->clock_start = Clock::now();
  return CURL_PREREQFUNC_OK;
}

size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  // A status line opens a new head, so a Location from an earlier hop must not count for this one.
  if (line.substr(0, 5) == "HTTP/") {
    t->location_seen = false;
    return n;
  }
  if (line.size() >= 9 && curl_strnequal(line.data(), "location:", 9)) t->location_seen = true;
  // Only the blank line ends a head; until then a Location may still follow.
  if (line != "\r\n" && line != "\n") return n;
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  bool interim = status >= 100 && status < 200;
  bool followed = status >= 300 && status < 400 && t->location_seen;
  bool refused = status >= 400;  // libcurl fails the call on it
  // A 100 or a 302 with Location keeps the head clock running, since another head follows. A 200,
  // or a 304 without Location, is final and starts the body clock.
  if (!interim && !followed && !refused) {
    t->awaiting_head = false;
    t->clock_start = Clock::now();
  }
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  try {
    // Returning fewer bytes than were offered makes libcurl abort; the reason itself is kept in
    // stopped.
    if (t->cancel.load()) return t->stop(StreamFailure::cancelled, "cancelled"), 0;
    if (!t->begin_once()) return 0;
    auto written = t->sink.write(std::string_view(data, n));
    if (!written) return t->stop(StreamFailure::sink, written.error()), 0;
    return n;
  } catch (const std::exception& e) {
    // An exception must not unwind through libcurl's C frames, and leaving this noexcept function
    // would end the process.
    return t->stop(StreamFailure::sink, e.what()), 0;
  }
}

// libcurl calls this often while bytes flow and about once a second while they do not.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
  auto* t = static_cast<Transfer*>(user);
  if (t->cancel.load()) return t->stop(StreamFailure::cancelled, "cancelled"), 1;
  auto waited = Clock::now() - t->clock_start;
  // Without request_sent, a slow name lookup or connect would be charged to the head limit, though
  // CURLOPT_CONNECTTIMEOUT_MS already covers it.
  if (t->awaiting_head && t->request_sent && waited > t->limits.head)
    return t->stop(StreamFailure::request, "no response within " + seconds_text(t->limits.head),
                   HttpErrorKind::timeout),
           1;
  // This limits the whole body, not a pause in it: a steady but slow download also ends here.
  if (!t->awaiting_head && waited > t->limits.body)
    return t->stop(StreamFailure::body, "the body did not arrive within " + seconds_text(t->limits.body)), 1;
  return 0;
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};

}  // namespace

std::optional<StreamFailure> stream_get(const std::string& url, const StreamLimits& limits, StreamSink& sink,
                                        const std::atomic<bool>& cancel) {
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (cancel.load()) return StreamFailure{StreamFailure::cancelled, "cancelled"};
  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) return StreamFailure{StreamFailure::request, "the HTTP client could not start"};
  CURL* c = handle.get();
  Transfer t{limits, sink, cancel, c};
  char errbuf[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals for time-outs, which is unsafe in a threaded program.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, limits.max_redirects);
  // Keeps the page of a 404 from reaching the sink; on_header relies on this when it leaves
  // awaiting_head set.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(limits.buffer));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, on_request);
  curl_easy_setopt(c, CURLOPT_PREREQDATA, &t);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  // Progress calls are off by default, and without them neither the cancel flag nor the time
  // limits would be looked at while no bytes arrive.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

  CURLcode code = curl_easy_perform(c);
  // Looked at before the code, because libcurl reports a stop from a callback only as a generic
  // write or abort error.
  if (t.stopped) return t.stopped;
  if (code == CURLE_OK) {
    // An empty body never reaches on_body, so the sink's begin() is called here.
    if (!t.begin_once()) return t.stopped;
    return std::nullopt;
  }
  std::string message = errbuf[0] ? errbuf : curl_easy_strerror(code);
  // A 404 ends with awaiting_head still true and counts as request; a connection lost after a 200
  // counts as body.
  return StreamFailure{t.awaiting_head ? StreamFailure::request : StreamFailure::body, message, http_error_kind(code)};
}

}  // namespace pebblenook::web
