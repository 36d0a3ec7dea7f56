#include "app/capture/save_link.h"

#include <cstdio>

#include <fmt/format.h>

#include "app/app.h"
#include "app/capture/announce_saved_item.h"
#include "app/capture/save_picture.h"
#include "app/command_trace.h"
#include "app/tag_table_read.h"
#include "core/base64.h"
#include "library/assets.h"
#include "library/item.h"
#include "library/item_id.h"
#include "library/item_excerpt.h"
#include "markdown/tags.h"
#include "search/tag_suggestions.h"
#include "text/unicode.h"
#include "web/auto_tag_rules.h"
#include "web/guarded_fetch.h"
#include "web/link_text.h"
#include "web/url.h"

namespace pebblenook {

namespace {

bool blank(std::string_view text) { return text::trim(text).empty(); }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

void log_line(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

bool known_kind(std::string_view kind) {
  return kind == "pdf" || kind == "note" || kind == "quote" || kind == "image" || kind == "bookmark";
}

enum class Earlier { none, without_picture, with_picture };

struct Lookup {
  std::string folder;
  Earlier earlier = Earlier::none;
};

Result<Lookup> look_up_earlier(App& app, const NewItem& item) {
  auto locked = app.state.lock();
  Lookup lookup{locked->root};
  auto found = find_bookmark_by_url_key(locked.library(), item.kind, item.url);
  if (!found) return make_error(found.error());
  if (!*found) return lookup;
  auto stmt = locked->db.prepare("SELECT image_file != '' FROM items WHERE id = ?1");
  if (!stmt) return make_error(stmt.error());
  stmt->bind(1, **found);
  auto row = stmt->step();
  if (!row) return make_error(row.error());
  lookup.earlier = *row && stmt->column_int(0) != 0 ? Earlier::with_picture : Earlier::without_picture;
  return lookup;
}

// A link whose path ends in ".pdf" (any case) on http or https.
bool looks_like_pdf_link(std::string_view url) {
  auto parsed = web::parse_url(url);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) return false;
  return ascii_lower(parsed->pathname()).ends_with(".pdf");
}

// The title of a PDF saved from a link without one: the link's last piece without query,
// escapes and ".pdf" endings.
std::string pdf_title_from_link(std::string_view url) {
  size_t slash = url.rfind('/');
  std::string_view last = slash == std::string_view::npos ? url : url.substr(slash + 1);
  std::string name = percent_decode_lossy(cut_at_query(last));
  return std::string(trim_suffix_repeatedly(trim_suffix_repeatedly(name, ".pdf"), ".PDF"));
}

// The PDF behind a link, or nothing (logged) when the download fails or is something else.
std::optional<std::string> download_pdf(web::HttpClient& client, const std::string& url) {
  auto fetched = web::http_get_guarded(client, url, kPdfLinkLimit, false);
  if (!fetched) {
    log_line(fmt::format("PDF not downloaded ({}): {}", url, fetched.error()));
    return std::nullopt;
  }
  if (fetched->body.size() < 4 || !fetched->body.starts_with("%PDF")) {
    log_line(fmt::format("PDF not downloaded ({}): {}", url, "the link isn't a PDF"));
    return std::nullopt;
  }
  return std::move(fetched->body);
}

constexpr std::string_view kYoutubeDefaultDescription = "Enjoy the videos and music you love";

// Fills a new bookmark from its video, post or page. Answers whether image_url now comes from
// fetched content.
bool enrich_bookmark(NewItem& item, web::HttpClient& client, const CaptureServices& services) {
  bool picture_from_content = false;
  if (web::youtube_video_id(item.url)) {
    auto meta = web::fetch_page_metadata(client, services.video, item.url, false);
    if (!meta) {
      log_line(fmt::format("no video details for {}: {}", item.url, meta.error()));
    } else if (!meta->title.empty()) {
      item.title = meta->title;
      item.image_url = meta->image_url;
      picture_from_content = true;
      item.screenshot.clear();
      if (blank(item.description) || item.description.starts_with(kYoutubeDefaultDescription))
        item.description = meta->description;
    }
  }

  bool post_found = false;
  if (auto id = web::x_post_id(item.url)) {
    auto post = web::fetch_x_post(client, services.x, *id, false);
    if (!post) {
      log_line(fmt::format("no post details for {}: {}", item.url, post.error()));
    } else {
      post_found = true;
      item.title = item_excerpt(post->text, post->name);
      item.description = web::x_post_description(*post);
      item.content = post->text;
      item.image_url = post->image_url;
      item.video = post->video;
      item.screenshot.clear();
      picture_from_content = true;
    }
  }

  if (!post_found) {
    bool needs_picture = blank(item.image_url) && item.screenshot.empty();
    if (needs_picture || blank(item.title)) {
      auto meta = web::fetch_page_metadata(client, services.video, item.url, false);
      if (!meta) {
        log_line(fmt::format("no metadata for {}: {}", item.url, meta.error()));
      } else {
        if (blank(item.title)) item.title = meta->title;
        if (blank(item.description)) item.description = meta->description;
        if (blank(item.image_url)) {
          item.image_url = meta->image_url;
          picture_from_content = true;
        }
      }
    }
    if (blank(item.title)) item.title = item.url;
  }
  return picture_from_content;
}

// A new item saved without tags takes the (at most three) strong suggestions; a failure leaves it
// without.
void add_suggested_tags(App& app, NewItem& item) {
  SuggestionInput input;
  input.title = item.title;
  input.description = item.description;
  input.content = item.content;
  input.url = item.url;
  auto tags = read_tags_in_use(app);
  if (!tags) return;
  auto locked = app.state.lock();
  if (auto suggestions = compute_tag_suggestions(locked.library(), input, *tags))
    item.tags = strong_suggested_tags(*suggestions);
}

void add_rule_tags(App& app, NewItem& item, const std::string& folder) {
  std::vector<Rule> rules;
  {
    auto locked = app.state.lock();
    if (auto loaded = load_rules(folder)) rules = std::move(*loaded);
  }
  std::string tags = matching_rule_tags(rules, item.url, item.title, item.description + " " + item.content);
  if (!tags.empty()) item.tags = item.tags + " " + tags;
}

// The item's picture: its screenshot when that holds one, else the picture behind image_url.
// Nothing when the earlier bookmark keeps its own picture.
std::optional<StoredPicture> store_picture(App& app, NewItem& item, const std::string& folder, Earlier earlier,
                                           bool picture_from_content, web::HttpClient& client) {
  std::string screenshot = std::move(item.screenshot);
  item.screenshot.clear();
  if (auto bytes = screenshot_bytes(screenshot)) {
    if (earlier == Earlier::with_picture) return std::nullopt;
    auto stored = store_image_asset(folder, *bytes, "", app.clock);
    if (!stored) {
      log_line(fmt::format("screenshot not stored: {}", stored.error()));
      return std::nullopt;
    }
    return std::move(*stored);
  }
  if (earlier == Earlier::with_picture || item.image_url.empty()) return std::nullopt;
  auto fetched = web::http_get_guarded(client, item.image_url, kPictureLimit, picture_from_content);
  Result<StoredPicture> stored = make_error("");
  if (fetched) stored = store_image_asset(folder, fetched->body, fetched->content_type, app.clock);
  if (!fetched || !stored) {
    log_line(fmt::format("image not cached ({}): {}", item.image_url, fetched ? stored.error() : fetched.error()));
    return std::nullopt;
  }
  return std::move(*stored);
}

}  // namespace

std::optional<std::string> screenshot_bytes(std::string_view screenshot) {
  if (screenshot.size() < 5 || !screenshot.starts_with("data:")) return std::nullopt;
  std::string_view rest = screenshot.substr(5);
  size_t comma = rest.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view header = rest.substr(0, comma);
  if (header.size() < 7 || !header.ends_with(";base64")) return std::nullopt;
  return decode_base64(text::trim(rest.substr(comma + 1)));
}

Result<SaveOutcome> save_link(App& app, NewItem item, const CaptureServices& services) {
  if (!known_kind(item.kind)) return make_error(fmt::format("unknown kind '{}'", item.kind));
  if (std::string link = ascii_lower(text::trim(item.url));
      !link.empty() && !link.starts_with("http://") && !link.starts_with("https://")) {
    if (item.kind == "bookmark") return make_error("Only web pages (http and https links) can be saved as bookmarks.");
    item.url.clear();
  }
  // Refused before anything is looked up or fetched: a flood of tags never reaches the lock.
  if (auto tags = normalize_tags_bounded(item.tags); !tags)
    return make_error(tags.error());
  else
    item.tags = std::move(*tags);

  command_trace::Label traced("save-lookup");
  auto lookup = look_up_earlier(app, item);
  if (!lookup) return make_error(lookup.error());
  web::HttpClient& client = services.client ? *services.client : web::http_agent();

  bool picture_from_content = false;
  if (item.kind == "bookmark" && lookup->earlier == Earlier::none) {
    if (looks_like_pdf_link(item.url)) {
      if (auto pdf = download_pdf(client, item.url)) {
        std::string title = blank(item.title) ? pdf_title_from_link(item.url) : item.title;
        return pdf_preview(app, *pdf, title, item.url);
      }
    }
    picture_from_content = enrich_bookmark(item, client, services);
  }

  {
    command_trace::Label traced_suggest("save-suggest");
    if (lookup->earlier == Earlier::none && blank(item.tags) && item.kind != "note") add_suggested_tags(app, item);
  }
  {
    command_trace::Label traced_rules("save-rules");
    add_rule_tags(app, item, lookup->folder);
  }
  if (auto tags = normalize_tags_bounded(item.tags); !tags)  // the rules' tags may take it past the bound
    return make_error(tags.error());
  else
    item.tags = std::move(*tags);
  auto picture = store_picture(app, item, lookup->folder, lookup->earlier, picture_from_content, client);

  // A new item's file is written and synced before the lock, which then only names, moves and
  // indexes it: the window's commands never wait for the disk behind a save. Where it cannot be
  // written here, the write under the lock reports why.
  const int64_t now = app.clock.now_ms();
  std::optional<PreparedItemFile> prepared;
  if (lookup->earlier == Earlier::none) {
    command_trace::Label traced_prepare("save-prepare");
    if (auto written = PreparedItemFile::write(lookup->folder, new_item_record(item, picture, now)))
      prepared.emplace(std::move(*written));
  }
  Result<SaveOutcome> outcome = make_error("");
  {
    command_trace::Label traced_write("save-write");
    auto locked = app.state.lock();
    // Decided here, under the lock that the write holds too: the library the save began in (where
    // its duplicate check ran and its picture went) is still the open one, or the save stops.
    if (locked->root != lookup->folder) {
      if (picture) remove_asset_quietly(lookup->folder, picture->file_name);
      return make_error(LIBRARY_SWITCHED_WHILE_SAVING);
    }
    outcome = merge_duplicate(locked.library(), item, picture, now, prepared ? &*prepared : nullptr);
  }
  // The move into items/ is durable before the save answers.
  if (prepared) prepared->sync();
  if (!outcome) return outcome;
  command_trace::Label traced_announce("save-announce");
  announce_saved_item(app, *outcome, item.kind == "image");
  return outcome;
}

}  // namespace pebblenook
