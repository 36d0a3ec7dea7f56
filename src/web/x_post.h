#pragma once
// Details of one post on X, read from X's syndication endpoint: the text as Markdown with its
// links restored, the author, the first picture and an MP4 of its video.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "web/http_client.h"

namespace pebblenook::web {

struct XPost {
  std::string text;         // Markdown, trimmed
  std::string name;         // the author's display name
  std::string screen_name;  // the author's handle without "@"
  std::string image_url;    // "" or an https URL
  std::string video;        // "" or an https URL on the X video host
};

inline constexpr std::string_view kXDomain = "x.com";
inline constexpr std::string_view kFormerXDomain = "twitter.com";
inline constexpr std::string_view kXVideoHost = "video.twimg.com";
inline constexpr uint64_t kPostLimit = 2 * 1024 * 1024;

// Where the syndication endpoint answers; tests point it at a loopback server.
struct XServices {
  std::string syndication_origin = "https://cdn.syndication.twimg.com";
};

// The post id (1 to 20 digits) of a link to one post on X, or none. A text test, no URL parsing.
std::optional<std::string> x_post_id(std::string_view url);

// Blocking: one GET through http_get_guarded (2 MiB, the given guarded flag). Errors: the fetch's
// text unchanged, the JSON reader's text, "not a public post ({__typename as JSON})", "empty post".
Result<XPost> fetch_x_post(std::string_view id, bool guarded);
Result<XPost> fetch_x_post(HttpClient& client, const XServices& services, std::string_view id, bool guarded);

// The post from the endpoint's reply (the steps after the fetch).
Result<XPost> read_x_post(std::string_view body);

// The request token the endpoint expects for a post id.
std::string syndication_token(std::string_view id);

// A backslash before each of * < = > [ \ ] _ and the backquote.
std::string escape_markdown(std::string_view text);

// The URL of the MP4 variant with the highest bitrate up to 2.5 Mbit/s (else the lowest), "" when
// there is none on the X video host.
std::string best_video_variant(const nlohmann::json& variants);

// The item's description for a post: "Post by {name} (@{screen_name})". Stored posts are known
// by its "Post by " start. The other item fields of a post: content = text, image_url, video, and
// the title item_excerpt(text), or "Post by " + name when the text has no line to show.
std::string x_post_description(const XPost& post);

}  // namespace pebblenook::web
