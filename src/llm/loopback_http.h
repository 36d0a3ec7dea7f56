#pragma once
// Plain HTTP calls to a program on 127.0.0.1 (the local engine), libcurl underneath. Never
// through a proxy: libcurl follows http_proxy even for loopback addresses unless told not to.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace pebblenook::llm {

struct LoopbackCall {
  uint16_t port = 0;
  std::string path;                          // "/health"
  std::optional<std::string> json_body;      // set: a POST with Content-Type application/json
  std::string bearer;                        // set: an Authorization header with this key
  std::chrono::milliseconds timeout{2000};   // the whole call
  size_t body_limit = 10 * 1024 * 1024;      // a longer answer fails
  const std::atomic<bool>* abort = nullptr;  // looked at while the call waits
};

struct LoopbackReply {
  enum class Kind {
    ok,            // a status below 400 and the whole body
    no_answer,     // no connection, time-out, aborted: nothing usable came back
    error_status,  // the server answered 400 or above
    broken_body,   // the answer broke off, grew past the limit or was not UTF-8
  };
  // Why nothing whole came back, for a sentence of the caller's own (the client's text is `error`).
  enum class Cause {
    other,
    timeout,  // the call's time ran out
    closed,   // the server closed the connection before the whole answer
  };
  Kind kind = Kind::no_answer;
  Cause cause = Cause::other;
  long status = 0;
  std::string body;   // kind ok
  std::string error;  // the client's text otherwise
};

LoopbackReply loopback_call(const LoopbackCall& call);

}  // namespace pebblenook::llm
