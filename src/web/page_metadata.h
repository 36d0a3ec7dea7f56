#pragma once
// Title, description and picture of a web page: from the oEmbed endpoints of YouTube and Vimeo
// for their videos, otherwise from the page's Open Graph and Twitter meta tags and its title.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "web/http_client.h"

namespace pebblenook::web {

struct PageMetadata {
  std::string title;
  std::string description;  // for a video: "Video by " and the author, or ""
  std::string image_url;    // absolute, or ""
};

// Where the video services answer. Tests point these at loopback servers; the hosts that make a
// page URL a video link are fixed.
struct VideoServices {
  std::string youtube_oembed_origin = "https://www.youtube.com";
  std::string vimeo_oembed_origin = "https://vimeo.com";
  std::string youtube_thumbnail_origin = "https://i.ytimg.com";
};

inline constexpr uint64_t kPageLimit = 3 * 1024 * 1024;
inline constexpr uint64_t kOembedLimit = 256 * 1024;

// Blocking. `guarded` applies to the page itself (http_get_guarded); the oEmbed request is always
// unguarded and thumbnail probes are HEAD requests through the client. Fails only when the page
// fetch fails (its text unchanged) or with "not a web page ({content type})"; a page without any
// of the tags gives three empty texts.
Result<PageMetadata> fetch_page_metadata(std::string_view url, bool guarded);
// `failure`, when given, receives the client's failure kind when the page request failed (it stays
// as it was when the page answered but was no web page).
Result<PageMetadata> fetch_page_metadata(HttpClient& client, const VideoServices& services, std::string_view url,
                                         bool guarded, HttpFailure* failure = nullptr);

// The metadata a page's HTML holds (no fetching). `page_url` resolves a relative picture URL.
PageMetadata read_page_metadata(std::string_view html, std::string_view page_url);

// The 11-character id of a YouTube video link (short links, watch, embed, shorts, live), or none.
std::optional<std::string> youtube_video_id(std::string_view url);

}  // namespace pebblenook::web
