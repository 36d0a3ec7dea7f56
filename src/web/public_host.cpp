/*
 * An IP literal is judged by its range and other text by its name; a name counts as public unless
 * a rule below refuses it.
 */
#include "web/public_host.h"

#include <string>

#include "web/ip_address.h"

namespace pebblenook::web {
namespace {

std::string_view strip_brackets(std::string_view host) {
  while (!host.empty() && host.front() == '[') host.remove_prefix(1);
  while (!host.empty() && host.back() == ']') host.remove_suffix(1);
  return host;
}

// Trailing dots are dropped first, so "nas.local." is judged as "nas.local" and "." as the empty
// name.
bool is_refused_name(std::string name) {
  while (!name.empty() && name.back() == '.') name.pop_back();
  if (name.empty()) return true;
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (name.find('.') == std::string::npos) return true;
  static constexpr std::string_view refused[] = {"localhost",  ".local", ".lan",  ".internal",
                                                 ".home.arpa", ".home",  ".corp", ".intranet"};
  std::string_view n = name;
  // ".lan" refuses "nas.lan" but not "my.plan". The bare form matters for "home.arpa", which has a
  // dot and so gets past the test above.
  for (std::string_view entry : refused) {
    std::string_view bare = entry.front() == '.' ? entry.substr(1) : entry;
    if (n == bare || (n.size() >= entry.size() && n.substr(n.size() - entry.size()) == entry)) return true;
  }
  return false;
}

}  // namespace

bool is_public_host(std::string_view host) {
  host = strip_brackets(host);
  if (auto ip = parse_ip_address(host)) return is_public_ip(*ip);
  return !is_refused_name(std::string(host));
}

}  // namespace pebblenook::web
