/*
 * Builds a title, description and picture for a link, trying the video service's oEmbed reply
 * first and reading the page's own HTML when the link is no video or that reply is unusable. The
 * HTML path scans the whole page once for meta tags, keeps views of the wanted contents and
 * decodes a content once it is picked. The fields are filled independently, so a page with a title
 * and no picture still gives a result. What is returned owns its strings and does not depend on
 * the page buffer.
 */
#include "web/page_metadata.h"

#include <array>
#include <map>
#include <nlohmann/json.hpp>

#include "text/unicode.h"
#include "web/guarded_fetch.h"
#include "web/html_text.h"
#include "web/tag_scan.h"
#include "web/url.h"

namespace pebblenook::web {
namespace {

constexpr std::array<std::string_view, 2> kTitleKeys = {"og:title", "twitter:title"};
constexpr std::array<std::string_view, 5> kImageKeys = {"og:image", "og:image:url", "og:image:secure_url",
                                                        "twitter:image", "twitter:image:src"};
constexpr std::array<std::string_view, 3> kDescriptionKeys = {"og:description", "description", "twitter:description"};

std::string strip_www(std::string host) {
  size_t start = 0;
  while (host.compare(start, 4, "www.") == 0) start += 4;
  return host.substr(start);
}

enum class VideoService { none, youtube, vimeo };

VideoService video_service_of(std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed || !parsed->has_host()) return VideoService::none;
  std::string host = strip_www(parsed->host);
  if (host == "youtu.be" || host == "youtube.com" || host == "m.youtube.com" || host == "music.youtube.com")
    return VideoService::youtube;
  if (host == "vimeo.com" || host == "player.vimeo.com") return VideoService::vimeo;
  return VideoService::none;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool has_non_white_space(std::string_view s) {
  size_t i = 0;
  while (i < s.size())
    if (!text::is_white_space(text::next_char(s, i))) return true;
  return false;
}

// The meta tags' contents under the keys the page scan looks up; the first tag of a key wins.
class MetaMap {
 public:
  explicit MetaMap(std::string_view html) {
    scan_tags(html, "<meta", {{"name", "property"}, {"content"}}, [this](const TagValues& v) {
      if (!v[0] || !v[1]) return;
      std::string key = ascii_lower(*v[0]);
      // A key is taken by its first tag even when that content is blank; a later tag of the same
      // key does not replace it, and lookup moves on to the next key instead.
      if (!is_wanted(key) || values_.count(key)) return;
      values_.emplace(std::move(key), *v[1]);
    });
  }

  // The first key whose content is not blank, decoded and with its white space collapsed.
  template <size_t N>
  std::optional<std::string> lookup(const std::array<std::string_view, N>& keys) const {
    // The array's order is the order of preference: with a blank og:title and a twitter:title of
    // "Hi", the result is "Hi". The blank test reads the raw text, before entities are decoded.
    for (auto key : keys) {
      if (key.empty()) continue;
      auto it = values_.find(std::string(key));
      if (it != values_.end() && has_non_white_space(it->second))
        return collapse_white_space(decode_html_entities(it->second));
    }
    return std::nullopt;
  }

 private:
  static bool is_wanted(const std::string& key) {
    auto in = [&](const auto& keys) {
      for (auto k : keys)
        if (!k.empty() && k == key) return true;
      return false;
    };
    return in(kTitleKeys) || in(kImageKeys) || in(kDescriptionKeys);
  }
  // Views into the page; only the ten keys above are ever kept, so the map stays small whatever
  // the page holds.
  std::map<std::string, std::string_view, std::less<>> values_;
};

// The text lies between the tag's ">" and "</title": in "<title>Hi</title>" gt is 6 and close is
// 9, so 9 - 6 - 1 = 2 characters are taken from index 7. An unclosed title gives "".
std::string title_element(std::string_view head) {
  size_t open = find_ascii_ci(head, "<title");
  if (open == std::string_view::npos) return "";
  size_t gt = head.find('>', open + 6);
  if (gt == std::string_view::npos) return "";
  size_t close = find_ascii_ci(head, "</title", gt + 1);
  if (close == std::string_view::npos) return "";
  return collapse_white_space(decode_html_entities(head.substr(gt + 1, close - gt - 1)));
}

// Gives none on a failed request, a reply that is not JSON or one without a title; the caller then
// reads the page itself.
std::optional<PageMetadata> from_oembed(HttpClient& client, const VideoServices& services, VideoService service,
                                        std::string_view url) {
  std::string request = service == VideoService::youtube
                            ? services.youtube_oembed_origin + "/oembed?format=json&url=" + form_urlencode(url)
                            : services.vimeo_oembed_origin + "/api/oembed.json?url=" + form_urlencode(url);
  auto fetched = http_get_guarded(client, request, kOembedLimit, false);
  if (!fetched) return std::nullopt;
  auto reply = nlohmann::json::parse(fetched->body, nullptr, false);
  if (reply.is_discarded()) return std::nullopt;
  // A reply that is no object, or a member that is missing or no string, reads as "", so a null
  // author_name does not throw.
  auto text_of = [&](const char* key) -> std::string {
    if (!reply.is_object()) return "";
    auto it = reply.find(key);
    return it != reply.end() && it->is_string() ? it->get<std::string>() : "";
  };
  std::string author = text_of("author_name");
  std::string picture;
  // The first name whose HEAD request succeeds is used. A link without a video id, such as a Vimeo
  // link, takes the picture named in the reply instead.
  if (auto id = youtube_video_id(url)) {
    for (const char* name : {"maxresdefault", "hq720"}) {
      std::string candidate = services.youtube_thumbnail_origin + "/vi/" + *id + "/" + name + ".jpg";
      if (client.send(HttpRequest{candidate, HttpMethod::head, 0, true}).ok()) {
        picture = candidate;
        break;
      }
    }
    // Neither probe succeeded: this name is used without a request to check it.
    if (picture.empty()) picture = services.youtube_thumbnail_origin + "/vi/" + *id + "/mqdefault.jpg";
  } else {
    picture = text_of("thumbnail_url");
  }
  std::string title = text_of("title");
  if (title.empty()) return std::nullopt;
  return PageMetadata{title, author.empty() ? "" : "Video by " + author, picture};
}

}  // namespace

PageMetadata read_page_metadata(std::string_view html, std::string_view page_url) {
  size_t head_end = find_ascii_ci(html, "</head");
  // Without a "</head" head_end is npos and substr yields the whole page, so a title is still
  // found. Only the title is limited to the head; meta tags count anywhere in the page.
  std::string_view head = html.substr(0, head_end);
  MetaMap meta(html);
  PageMetadata out;
  if (auto title = meta.lookup(kTitleKeys))
    out.title = std::move(*title);
  else
    out.title = title_element(head);
  if (auto image = meta.lookup(kImageKeys)) {
    auto base = parse_url(page_url);
    if (base) {
      auto resolved = parse_url(*image, &*base);
      if (resolved) out.image_url = resolved->href();
    }
  }
  if (auto description = meta.lookup(kDescriptionKeys)) out.description = std::move(*description);
  return out;
}

Result<PageMetadata> fetch_page_metadata(HttpClient& client, const VideoServices& services, std::string_view url,
                                         bool guarded, HttpFailure* failure) {
  VideoService service = video_service_of(url);
  if (service != VideoService::none)
    if (auto video = from_oembed(client, services, service, url)) return std::move(*video);

  auto page = http_get_guarded(client, url, kPageLimit, guarded, failure);
  if (!page) return Error{page.error()};
  // A missing content type passes as HTML, and so does "application/xhtml+xml", since it contains
  // "html".
  if (!page->content_type.empty() && page->content_type.find("html") == std::string::npos)
    return make_error("not a web page (" + page->content_type + ")");
  return read_page_metadata(to_valid_utf8(page->body), url);
}

Result<PageMetadata> fetch_page_metadata(std::string_view url, bool guarded) {
  static const VideoServices services;
  return fetch_page_metadata(http_agent(), services, url, guarded);
}

std::optional<std::string> youtube_video_id(std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed || !parsed->has_host()) return std::nullopt;
  std::string_view host = parsed->host;
  for (std::string_view prefix : {"www.", "m.", "music."}) {
    if (host.substr(0, prefix.size()) == prefix) {
      host.remove_prefix(prefix.size());
      break;
    }
  }
  std::string path = parsed->pathname();
  if (path.empty() || path[0] != '/') return std::nullopt;
  std::vector<std::string_view> segments;
  std::string_view rest = std::string_view(path).substr(1);
  // Pushes before testing for the end, so there is at least one segment and segments[0] is valid:
  // "/embed/x" gives "embed" and "x", while "/" gives one empty segment.
  while (true) {
    size_t slash = rest.find('/');
    segments.push_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::string candidate;
  if (host == "youtu.be") {
    candidate = segments[0];
  } else if (host == "youtube.com" || host == "youtube-nocookie.com") {
    if (segments[0] == "watch") {
      for (const auto& [name, value] : parse_form_urlencoded(parsed->query.value_or("")))
        if (name == "v") {
          candidate = value;
          break;
        }
    } else if (segments[0] == "v" || segments[0] == "live" || segments[0] == "embed" || segments[0] == "shorts") {
      if (segments.size() > 1) candidate = segments[1];
    }
  }
  // An unknown host or path leaves the candidate empty and fails here. The characters let through
  // below need no escaping when the id is put into a thumbnail path.
  if (candidate.size() != 11) return std::nullopt;
  for (char c : candidate) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return std::nullopt;
  }
  return candidate;
}

}  // namespace pebblenook::web
