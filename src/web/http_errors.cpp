// The kinds of HTTP failures and the sentences the user reads for the common ones.
#include <curl/curl.h>

#include <cerrno>

#include "web/http_client.h"

namespace pebblenook::web {

// The kinds address_refused and redirect never come out of this switch: CURLE_TOO_MANY_REDIRECTS,
// for one, lands in other. A caller that needs those two has to set them itself.
HttpErrorKind http_error_kind(int curl_code) {
  switch (static_cast<CURLcode>(curl_code)) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return HttpErrorKind::host_not_found;
    case CURLE_COULDNT_CONNECT: return HttpErrorKind::connect;
    case CURLE_OPERATION_TIMEDOUT: return HttpErrorKind::timeout;
    // libcurl gives this code only when CURLOPT_FAILONERROR is on, as stream_get sets it.
    case CURLE_HTTP_RETURNED_ERROR: return HttpErrorKind::status;
    case CURLE_FILESIZE_EXCEEDED: return HttpErrorKind::too_large;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED: return HttpErrorKind::tls;
    // A body shorter than its announced length gives CURLE_PARTIAL_FILE, and a close before any
    // answer gives CURLE_GOT_NOTHING.
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR: return HttpErrorKind::cut_off;
    default: return HttpErrorKind::other;
  }
}

// The texts are string literals, so the pointer stays valid and nobody frees it. Test for nullptr
// before building a std::string from it: status, too_large, redirect, address_refused and other
// all give nullptr.
const char* common_failure_text(HttpErrorKind kind) {
  switch (kind) {
    case HttpErrorKind::host_not_found:
      return "The server couldn't be reached: this computer seems to be offline, or the server's name wasn't "
             "found. Check your connection and try again.";
    case HttpErrorKind::connect: return "The server refused the connection or couldn't be reached. Try again later.";
    case HttpErrorKind::timeout: return "The server took too long to answer. Check your connection and try again.";
    case HttpErrorKind::tls:
      return "A secure connection to the server couldn't be made. Check this computer's date and time, then try "
             "again.";
    case HttpErrorKind::cut_off: return "The connection to the server was cut off. Try again.";
    default: return nullptr;
  }
}

const char* disk_full_text(int err) {
  // EDQUOT means the user's quota is used up, which can happen while the disk still has room. Pass
  // an errno saved right after the failed write, before another call changes it.
  if (err != ENOSPC && err != EDQUOT) return nullptr;
  return "The disk is full, so the download was stopped. Free some space and try again.";
}

}  // namespace pebblenook::web
