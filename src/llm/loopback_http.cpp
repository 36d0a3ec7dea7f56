#include "llm/loopback_http.h"

#include <curl/curl.h>

#include <memory>

#include "text/unicode.h"

namespace pebblenook::llm {
namespace {

struct Transfer {
  std::string body;
  size_t limit = 0;
  bool too_long = false;
  const std::atomic<bool>* abort = nullptr;
};

// A body of exactly the limit passes: with limit 10 and 8 bytes held, 2 more fit and 3 more end
// the transfer.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (t->body.size() + n > t->limit) {
    t->too_long = true;
    return 0;  // CURLE_WRITE_ERROR
  }
  t->body.append(data, n);
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return t->abort && t->abort->load() ? 1 : 0;
}

}  // namespace

LoopbackReply loopback_call(const LoopbackCall& call) {
  LoopbackReply reply;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) {
    reply.error = "the HTTP client could not be created";
    return reply;
  }
  CURL* h = curl.get();
  Transfer transfer;
  transfer.limit = call.body_limit;
  transfer.abort = call.abort;
  std::string url = "http://127.0.0.1:" + std::to_string(call.port) + call.path;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
  // An empty proxy also overrides proxy settings from the environment, which could otherwise send
  // loopback requests elsewhere.
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(call.timeout.count()));
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
  // The list is released before the append and the returned head taken back, so reset never frees
  // nodes still in use.
  auto add_header = [&](const std::string& line) { headers.reset(curl_slist_append(headers.release(), line.c_str())); };
  // An empty Expect removes curl's own header, so a large POST doesn't wait for a 100 Continue.
  add_header("Expect:");
  if (!call.bearer.empty()) add_header("Authorization: Bearer " + call.bearer);
  if (call.json_body) {
    add_header("Content-Type: application/json");
    // libcurl doesn't copy this data, so it must stay unchanged until the transfer ends; without a
    // body the request is a GET.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, call.json_body->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.json_body->size()));
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

  CURLcode code = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
  if (code != CURLE_OK) {
    // Checked first, since curl reports just a write error here: an overlong answer with status
    // 500 is broken_body, not error_status.
    if (transfer.too_long) {
      reply.kind = LoopbackReply::Kind::broken_body;
      reply.error = "the answer is longer than " + std::to_string(call.body_limit) + " bytes";
    } else if (reply.status >= 400) {
      reply.kind = LoopbackReply::Kind::error_status;
      reply.error = "HTTP status " + std::to_string(reply.status);
    } else {
      // A response head already in: the body broke off. Otherwise nothing usable arrived.
      reply.kind = reply.status > 0 && code != CURLE_ABORTED_BY_CALLBACK && code != CURLE_OPERATION_TIMEDOUT
                       ? LoopbackReply::Kind::broken_body
                       : LoopbackReply::Kind::no_answer;
      reply.error = curl_easy_strerror(code);
      // After a status 200 head, a timeout gives no_answer with cause timeout, a body cut short
      // broken_body with cause closed.
      if (code == CURLE_OPERATION_TIMEDOUT) reply.cause = LoopbackReply::Cause::timeout;
      if (code == CURLE_GOT_NOTHING || code == CURLE_PARTIAL_FILE || code == CURLE_RECV_ERROR ||
          code == CURLE_SEND_ERROR)
        reply.cause = LoopbackReply::Cause::closed;
    }
    return reply;
  }
  if (reply.status >= 400) {
    reply.kind = LoopbackReply::Kind::error_status;
    reply.error = "HTTP status " + std::to_string(reply.status);
    return reply;
  }
  if (!text::is_valid_utf8(transfer.body)) {
    reply.kind = LoopbackReply::Kind::broken_body;
    reply.error = "the answer is not valid UTF-8";
    return reply;
  }
  reply.kind = LoopbackReply::Kind::ok;
  reply.body = std::move(transfer.body);
  return reply;
}

}  // namespace pebblenook::llm
