#pragma once
// Streaming GET for large downloads (libcurl underneath). Where HttpClient keeps a whole body in
// memory under one overall limit, this hands the body piece by piece to a sink, with separate
// limits for connecting, for the response head and for the body, and a cancel flag that is looked
// at before every piece and at least once a second while nothing arrives. Redirects are
// followed, statuses of 400 and above fail, proxies come from the environment; the request
// carries no headers of its own.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "web/http_client.h"

namespace pebblenook::web {

struct StreamLimits {
  std::chrono::milliseconds connect{20'000};
  std::chrono::milliseconds head{30'000};     // from sending a request until its response head is complete
  std::chrono::milliseconds body{7'200'000};  // from the final response head until the body's last byte
  long max_redirects = 10;
  size_t buffer = 65'536;  // the largest piece handed to the sink
};

class StreamSink {
 public:
  virtual ~StreamSink() = default;
  // The final response head arrived with a success status; called once, before any piece (also
  // for an empty body).
  virtual Status begin() = 0;
  // One piece of the body, at most StreamLimits::buffer bytes. An error stops the transfer.
  virtual Status write(std::string_view piece) = 0;
};

struct StreamFailure {
  enum Kind {
    request,    // no usable response: connection, head time-out, error status, too many redirects
    body,       // the body broke off or took too long after a good response head
    sink,       // the sink refused (its own error text)
    cancelled,  // the cancel flag was set
  };
  Kind kind;
  std::string message;
  HttpErrorKind cause = HttpErrorKind::other;  // what the connection met, for request and body failures
};

// Empty when the whole body went to the sink.
std::optional<StreamFailure> stream_get(const std::string& url, const StreamLimits& limits, StreamSink& sink,
                                        const std::atomic<bool>& cancel);

}  // namespace pebblenook::web
