#include "web/site_icon_worker.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>

#include "colors/image_type.h"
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
  namespace fs = std::filesystem;
  fs::path target = fs::path(folder) / ("site-" + domain + "." + ext);
  fs::path temporary = target;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) return;
  }
  std::error_code ec;
  fs::rename(temporary, target, ec);  // errors are ignored: the domain counts as settled anyway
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

void site_icon_worker(HttpClient& client, SiteIconPass& pass) {
  while (true) {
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
    pass.settled.fetch_add(1);
    if (found && is_icon_domain(domain)) store_icon(pass.icons_folder, domain, found->first, found->second);
  }
}

void site_icon_worker(SiteIconPass& pass) { site_icon_worker(http_agent(), pass); }

}  // namespace pebblenook::web
