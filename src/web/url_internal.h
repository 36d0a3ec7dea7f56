#pragma once
// Pieces shared by the URL parser's files; not for use outside src/web/url*.cpp.
#include <string>
#include <string_view>

#include "core/result.h"
#include "web/url.h"

namespace pebblenook::web::detail {

enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo, component, form };

bool in_encode_set(char32_t c, EncodeSet set);
// Appends c as UTF-8, percent-encoding every byte when c is in the set.
void append_encoded(std::string& out, char32_t c, EncodeSet set);

struct ParsedHost {
  HostKind kind = HostKind::none;
  std::string text;  // serialised
};

// The URL Standard's host parser; `input` is UTF-8. Opaque hosts are for non-special schemes.
Result<ParsedHost> parse_host(std::string_view input, bool is_opaque);

}  // namespace pebblenook::web::detail
