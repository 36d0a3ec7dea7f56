// How libcurl's results are sorted into kinds, and which kinds read as sentences of their own.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "web/http_client.h"

namespace pebblenook::web {
namespace {

TEST(HttpErrorKinds, CurlResultsSortIntoKindsAndTheCommonOnesHaveSentences) {
  struct Case {
    CURLcode code;
    HttpErrorKind kind;
    bool own_sentence;
  };
  // Each element names Case because the type of a braced list in a range-for can't be deduced from
  // bare inner braces.
  for (auto [code, kind, own_sentence] : {
           Case{CURLE_COULDNT_RESOLVE_HOST, HttpErrorKind::host_not_found, true},
           Case{CURLE_COULDNT_RESOLVE_PROXY, HttpErrorKind::host_not_found, true},
           Case{CURLE_COULDNT_CONNECT, HttpErrorKind::connect, true},
           Case{CURLE_OPERATION_TIMEDOUT, HttpErrorKind::timeout, true},
           Case{CURLE_SSL_CONNECT_ERROR, HttpErrorKind::tls, true},
           Case{CURLE_PEER_FAILED_VERIFICATION, HttpErrorKind::tls, true},
           Case{CURLE_SSL_CACERT_BADFILE, HttpErrorKind::tls, true},
           Case{CURLE_HTTP_RETURNED_ERROR, HttpErrorKind::status, false},
           Case{CURLE_FILESIZE_EXCEEDED, HttpErrorKind::too_large, false},
           Case{CURLE_RECV_ERROR, HttpErrorKind::cut_off, true},
           Case{CURLE_PARTIAL_FILE, HttpErrorKind::cut_off, true},
           Case{CURLE_GOT_NOTHING, HttpErrorKind::cut_off, true},
           Case{CURLE_UNSUPPORTED_PROTOCOL, HttpErrorKind::other, false},
       }) {
    // Name lookup failures for the host and for a proxy share one kind, and so do the three ways a
    // transfer can break off: a receive error, a partial file and an empty answer.
    EXPECT_EQ(http_error_kind(code), kind) << curl_easy_strerror(code);
    // A null pointer means the kind has no sentence of its own, so callers must test for it before
    // using the text. Status, size and unsorted failures are such kinds.
    EXPECT_EQ(common_failure_text(kind) != nullptr, own_sentence) << curl_easy_strerror(code);
  }
  // Each common cause reads differently.
  EXPECT_STRNE(common_failure_text(HttpErrorKind::host_not_found), common_failure_text(HttpErrorKind::connect));
  EXPECT_STRNE(common_failure_text(HttpErrorKind::timeout), common_failure_text(HttpErrorKind::tls));
  EXPECT_EQ(common_failure_text(HttpErrorKind::redirect), nullptr);
  EXPECT_EQ(common_failure_text(HttpErrorKind::address_refused), nullptr);
}

// A used-up quota (EDQUOT) counts as a full disk too, while an I/O error or a denied access gives
// null.
TEST(HttpErrorKinds, OnlyAFullDiskReadsAsTheDiskFullSentence) {
  EXPECT_NE(disk_full_text(ENOSPC), nullptr);
  EXPECT_NE(disk_full_text(EDQUOT), nullptr);
  EXPECT_EQ(disk_full_text(EIO), nullptr);
  EXPECT_EQ(disk_full_text(EACCES), nullptr);
}

}  // namespace
}  // namespace pebblenook::web
