#pragma once
// Fetching one icon per site: the worker reads a site's home page, ranks the icon links of its
// head, tries the best few and /favicon.ico, and stores the first real picture as
// "site-" + domain + "." + type in the icons folder. Every fetch is guarded.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "web/http_client.h"

namespace pebblenook::web {

struct IconCandidate {
  uint32_t score = 0;
  std::string url;  // absolute http(s)
  bool operator==(const IconCandidate&) const = default;
};

// The work of one pass of the site icons job, shared by its workers.
struct SiteIconPass {
  std::vector<std::string> domains;  // as the index stores them (no leading "www.")
  std::atomic<size_t> next{0};       // index of the next domain to take
  std::atomic<size_t> settled{0};    // domains whose question was answered
  std::string icons_folder;
  std::string scheme = "https";  // of the home pages; tests serve plain http from loopback
};

inline constexpr uint64_t kHomePageLimit = 1024 * 1024;
inline constexpr uint64_t kIconLimit = 512 * 1024;
inline constexpr size_t kMaxIconTries = 4;

// Takes domains from the pass until none is left. Never fails; reports only through `settled`
// (a domain whose home page could not be fetched is not settled) and the files it writes.
void site_icon_worker(HttpClient& client, SiteIconPass& pass);
void site_icon_worker(SiteIconPass& pass);

// The icon links of a page head, ranked (SVG icons, then touch icons by size, then icons by
// size; equal scores in page order). Read in one pass even when the head has no ">".
std::vector<IconCandidate> icon_candidates(std::string_view head, std::string_view page_url);

// Stable sort by score, highest first.
void sort_icon_candidates(std::vector<IconCandidate>& candidates);

// "site-" ... ".tmp": an icon being stored, or one a crash left before its rename.
bool is_site_icon_temporary(std::string_view name);
// Deletes the icons a crash left half stored, never one a worker of this process is storing now.
void remove_site_icon_leftovers(const std::string& icons_folder);

// Whether a domain may name an icon file: 1 to 253 of A-Z a-z 0-9 "-" ".", no leading ".", no "..".
bool is_icon_domain(std::string_view domain);

}  // namespace pebblenook::web
