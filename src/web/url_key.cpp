#include "web/url_key.h"

#include "text/unicode.h"
#include "web/url.h"

namespace pebblenook {
namespace {

bool is_tracking_name(std::string_view name) {
  static constexpr std::string_view exact[] = {"si", "gclid", "fbclid", "mc_cid", "mc_eid", "igshid", "ref_src"};
  if (name.substr(0, 4) == "utm_") return true;
  for (auto e : exact)
    if (name == e) return true;
  return false;
}

std::string strip_www(std::string host) {
  // Moves only over four matched characters, so it never passes the end, where compare would
  // throw.
  size_t start = 0;
  while (host.compare(start, 4, "www.") == 0) start += 4;
  return host.substr(start);
}

}  // namespace

std::string make_url_key(std::string_view url) {
  auto parsed = web::parse_url(text::trim(url));
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) return "";

  std::vector<std::pair<std::string, std::string>> kept;
  if (parsed->query) {
    for (auto& pair : web::parse_form_urlencoded(*parsed->query))
      if (!is_tracking_name(pair.first)) kept.push_back(std::move(pair));
  }

  std::string key = parsed->has_host() ? strip_www(parsed->host) : "";
  std::string path = parsed->pathname();
  while (!path.empty() && path.back() == '/') path.pop_back();
  key += path;
  if (!kept.empty()) key += "?" + web::serialize_form_urlencoded(kept);
  return key;
}

std::string domain_of(std::string_view url) {
  auto parsed = web::parse_url(url);
  if (!parsed || !parsed->has_host()) return "";
  return strip_www(parsed->host);
}

}  // namespace pebblenook
