#pragma once
// The capture pipeline behind every new item: the save_url and save_item commands and the
// extension's POST /api/save all end here.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "library/save_item.h"
#include "web/http_client.h"
#include "web/page_metadata.h"
#include "web/x_post.h"

namespace pebblenook {

struct App;

// Where the pipeline's fetches go. The defaults are the program's own: the shared client and the
// real video and post services. Tests pass a client with a fake resolver and loopback origins.
struct CaptureServices {
  web::HttpClient* client = nullptr;  // nullptr: web::http_agent()
  web::VideoServices video;
  web::XServices x;
};

inline constexpr uint64_t kPdfLinkLimit = 52'428'800;  // 50 MiB
inline constexpr uint64_t kPictureLimit = 26'214'400;  // 25 MiB

// Saves one NewItem: checks its kind and link, finds the bookmark saved earlier from the same
// link, fills a new bookmark from the web (a PDF behind the link, video, post or page details),
// gives a new item saved without tags (not a note) its strong tag suggestions, adds the tags of
// the auto-tag rules, stores the item's picture (its screenshot, else image_url), then writes or merges the item, emits
// "items-changed" and starts the jobs a new item needs.
//
// Blocking, from any thread that does not hold AppState (an asynchronous command task or an
// extension API worker); several saves may run at once. Errors are texts for the user:
// "unknown kind '{kind}'", "Only web pages (http and https links) can be saved as bookmarks.",
// or the database's or file system's text. Failed fetches and pictures are logged to standard
// error and the save goes on without them.
//
// The link the user gave is fetched without the public-address guard (they chose it); picture
// links read from fetched pages, videos and posts go through the guard, so a saved page cannot
// make the program request loopback or LAN addresses.
Result<SaveOutcome> save_link(App& app, NewItem item, const CaptureServices& services = {});

// The picture bytes of a "data:<type>;base64,<data>" screenshot, or nothing when the text is not
// such a URL or its data is not canonical Base64.
std::optional<std::string> screenshot_bytes(std::string_view screenshot);

}  // namespace pebblenook
