#pragma once
// Whether a host names a machine on the public internet, judged from the text alone (no name
// lookup): the rule shared by the guarded fetch and the window's request filter.
#include <string_view>

namespace pebblenook::web {

// False for local names ("localhost" and "*.localhost", "*.local", "*.lan", "*.internal",
// "*.home.arpa", "*.home", "*.corp", "*.intranet", names without a dot, the empty name) and for
// IP addresses that is_public_ip refuses. An IPv6 address may come with or without brackets.
bool is_public_host(std::string_view host);

}  // namespace pebblenook::web
