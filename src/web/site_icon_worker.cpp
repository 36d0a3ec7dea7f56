#include "web/site_icon_worker.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>

#include "library/assets.h"
#include "text/unicode.h"
#include "web/guarded_fetch.h"
#include "web/html_text.h"
#include "web/tag_scan.h"
#include "web/url.h"

namespace pebblenook::web {
namespace {

constexpr uint32_t kSvgScore = 3000;
constexpr uint32_t kTouchIconBase = 2000;
constexpr uint32_t kSizeCap = 999;
constexpr uint32_t kTouchIconWithoutSize = 2180;
constexpr uint32_t kIconWithoutSize = 16;

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The largest number among the sizes tokens ("32x32" gives 32, "48" gives 48, "any" nothing).
std::optional<uint32_t> declared_size(std::string_view sizes) {
  std::optional<uint32_t> best;
  for (const auto& token : text::split_white_space(sizes)) {
    std::string_view number = std::string_view(token).substr(0, token.find_first_of("xX"));
    if (number.empty()) continue;
    uint64_t value = 0;
    bool ok = true;
    for (char c : number) {
      if (c < '0' || c > '9') {
        ok = false;
        break;
      }
      value = value * 10 + (c - '0');
      if (value > std::numeric_limits<uint32_t>::max()) {
        ok = false;
        break;
      }
    }
    if (ok && (!best || value > *best)) best = static_cast<uint32_t>(value);
  }
  return best;
}

struct LinkTag {
  std::optional<std::string_view> rel, href, sizes, type;
};

// The score of a link tag, or none when it is no icon candidate.
std::optional<uint32_t> score_of(const LinkTag& tag, const std::string& href) {
  std::vector<std::string> rel = tag.rel ? text::split_white_space(ascii_lower(*tag.rel)) : std::vector<std::string>{};
  auto has = [&](std::string_view token) { return std::find(rel.begin(), rel.end(), token) != rel.end(); };
  if (has("mask-icon")) return std::nullopt;
  std::optional<uint32_t> size = tag.sizes ? declared_size(*tag.sizes) : std::nullopt;
  if (has("icon")) {
    std::string path = ascii_lower(href);
    path = path.substr(0, path.find('?'));
    bool svg = (tag.type && tag.type->find("svg") != std::string_view::npos) ||
               (path.size() >= 4 && path.compare(path.size() - 4, 4, ".svg") == 0);
    if (svg) return kSvgScore;
  }
  for (const auto& token : rel)
    if (token.rfind("apple-touch-icon", 0) == 0)
      return size ? kTouchIconBase + std::min(*size, kSizeCap) : kTouchIconWithoutSize;
  if (has("icon")) return size ? std::min(*size, kSizeCap) : kIconWithoutSize;
  return std::nullopt;
}

std::vector<IconCandidate> ranked_candidates(std::string_view head, std::string_view page_url, size_t max_count) {
  std::vector<LinkTag> tags;
  scan_tags(head, "<link", {{"rel"}, {"href"}, {"sizes"}, {"type"}},
            [&](const TagValues& v) { tags.push_back(LinkTag{v[0], v[1], v[2], v[3]}); });

  struct Scored {
    uint32_t score;
    std::string href;  // decoded
  };
  std::vector<Scored> scored;
  for (const auto& tag : tags) {
    if (!tag.href) continue;
    std::string href = decode_html_entities(*tag.href);
    if (href.empty()) continue;
    if (auto score = score_of(tag, href)) scored.push_back(Scored{*score, std::move(href)});
  }
  std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });

  // Resolving is the costly part; the caller only ever tries the first few.
  std::vector<IconCandidate> out;
  auto base = parse_url(page_url);
  if (!base) return out;
  for (const auto& s : scored) {
    if (out.size() >= max_count) break;
    auto resolved = parse_url(s.href, &*base);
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
