/*
 * Workers draw domains from one shared pass, fetch each home page, rank its icon links and store
 * the first body that sniffs as an image. Two atomic counters carry the shared progress: one hands
 * out indexes, the other counts domains that need no further asking. An icon is written under a
 * temporary name and renamed once complete, so its final name does not show a half-written file.
 */
#include "web/site_icon_worker.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>

#include "colors/image_type.h"
#include "core/files.h"
#include "web/guarded_fetch.h"
#include "web/html_text.h"
#include "web/icon_link_scores.h"
#include "web/tag_scan.h"
#include "web/url.h"

namespace pebblenook::web {
namespace {

std::vector<IconCandidate> ranked_candidates(std::string_view head, std::string_view page_url, size_t max_count) {
  std::vector<detail::LinkTag> tags;
  scan_tags(head, "<link", {{"rel"}, {"href"}, {"sizes"}, {"type"}}, [&](const TagValues& v) {
    tags.push_back(detail::LinkTag{v[0], v[1], v[2], v[3]});
  });
  auto scores = detail::score_link_tags(tags);

  struct Scored {
    uint32_t score;
    std::string_view href;  // as written
  };
  std::vector<Scored> scored;
  // score_link_tags must give no score to a tag without href, as href is dereferenced here
  // unchecked.
  for (size_t i = 0; i < tags.size(); ++i)
    if (scores[i]) scored.push_back(Scored{*scores[i], *tags[i].href});
  std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });

  // Resolving is the costly part; the caller only ever tries the first few.
  std::vector<IconCandidate> out;
  auto base = parse_url(page_url);
  if (!base) return out;
  for (const auto& s : scored) {
    if (out.size() >= max_count) break;
    auto resolved = parse_url(decode_html_entities(s.href), &*base);
    // Links that do not parse and other schemes, such as data:, are passed over without using up
    // max_count.
    if (!resolved || (resolved->scheme != "http" && resolved->scheme != "https")) continue;
    out.push_back(IconCandidate{s.score, resolved->href()});
  }
  return out;
}

std::string_view head_of(std::string_view text) {
  size_t end = find_ascii_ci(text, "</head");
  if (end == std::string_view::npos || text.size() < 6) return text;
  return text.substr(0, end);
}

void store_icon(const std::string& folder, const std::string& domain, const std::string& ext,
                const std::string& bytes) {
  // Errors are ignored throughout: the domain counts as settled anyway.
  const std::string target = folder + "/site-" + domain + "." + ext;
  const std::string temporary = target + ".tmp";
  // Made before the unlink and released on return, so it spans the file's life under the temporary
  // name.
  TemporaryFileClaim claim(temporary);
  // A fresh file: a link planted under the temporary name is replaced, never followed, and so is
  // one under the icon's own name (the rename replaces the link itself).
  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) return;
  // O_EXCL makes the open fail if something takes the name again after the unlink.
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return;
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked, so the loop goes on from done. An interrupted call is
    // retried; other failures leave done short, which makes whole false.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // An icon that is empty after a power cut would stay so: its domain is never asked again.
  const bool whole = done == bytes.size() && ::fsync(fd) == 0;
  // close comes first so that the descriptor is released in every outcome; the rename runs only
  // after a full write, fsync and close.
  if (::close(fd) != 0 || !whole || ::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return;
  }
  // fsync covered the file's contents; the new name is an entry of the folder.
  sync_folder(folder);
}

}  // namespace

bool is_icon_domain(std::string_view domain) {
  if (domain.empty() || domain.size() > 253 || domain.front() == '.') return false;
  if (domain.find("..") != std::string_view::npos) return false;
  for (char c : domain) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

void sort_icon_candidates(std::vector<IconCandidate>& candidates) {
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const IconCandidate& a, const IconCandidate& b) { return a.score > b.score; });
}

std::vector<IconCandidate> icon_candidates(std::string_view head, std::string_view page_url) {
  return ranked_candidates(head, page_url, std::numeric_limits<size_t>::max());
}

// "site-" and ".tmp" make 9 characters, so at least one more is needed between them: "site-.tmp"
// is refused.
bool is_site_icon_temporary(std::string_view name) {
  return name.size() > 9 && name.starts_with("site-") && name.ends_with(".tmp");
}

void remove_site_icon_leftovers(const std::string& icons_folder) {
  for (const auto& path : find_temporary_files(icons_folder, is_site_icon_temporary)) (void)remove_leftover_file(path);
}

void site_icon_worker(HttpClient& client, SiteIconPass& pass) {
  while (true) {
    // fetch_add hands each worker a different index without a lock. A worker adds once more when
    // the list is used up, so next may end above domains.size().
    size_t index = pass.next.fetch_add(1);
    if (index >= pass.domains.size()) return;
    const std::string& domain = pass.domains[index];
    const std::string page_url = pass.scheme + "://" + domain + "/";
    if (!is_fetchable_url(page_url)) {
      pass.settled.fetch_add(1);
      continue;
    }
    auto page = http_get_guarded(client, page_url, kHomePageLimit, true);
    if (!page) continue;  // unreachable now: asked again on a later run
    std::string text = to_valid_utf8(page->body);

    std::vector<std::string> tries;
    for (auto& c : ranked_candidates(head_of(text), page_url, kMaxIconTries)) tries.push_back(std::move(c.url));
    // Only when the page's links left room: four usable links mean favicon.ico is not requested,
    // and no domain costs more than four icon fetches.
    if (tries.size() < kMaxIconTries) tries.push_back(page_url + "favicon.ico");

    std::optional<std::pair<std::string, std::string>> found;  // extension, bytes
    for (const auto& url : tries) {
      auto icon = http_get_guarded(client, url, kIconLimit, true);
      if (!icon) continue;
      if (auto ext = sniff_image_ext(icon->body, icon->content_type)) {
        found.emplace(*ext, std::move(icon->body));
        break;
      }
    }
    // A home page that was read settles the domain even when no picture was found.
    pass.settled.fetch_add(1);
    if (found && is_icon_domain(domain)) store_icon(pass.icons_folder, domain, found->first, found->second);
  }
}

void site_icon_worker(SiteIconPass& pass) { site_icon_worker(http_agent(), pass); }

}  // namespace pebblenook::web
