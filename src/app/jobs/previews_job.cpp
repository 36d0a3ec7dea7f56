#include "app/jobs/previews_job.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "app/jobs/items_changed.h"
#include "library/assets.h"
#include "library/index_sync.h"
#include "library/item_excerpt.h"
#include "library/item_store.h"
#include "library/library_path.h"
#include "markdown/item_file.h"
#include "text/unicode.h"
#include "web/guarded_fetch.h"

namespace pebblenook {
namespace {

constexpr std::string_view kYoutubeHost = "www.youtube.com";
constexpr std::string_view kGenericYoutubeDescription = "Enjoy the videos and music you love";

std::string trimmed(std::string_view s) { return std::string(text::trim(s)); }

// Rows of a query as texts of `columns` columns; a failing step or a column that is not text
// fails the whole query, and the job then uses none of its rows.
std::vector<std::vector<std::string>> text_rows(Stmt& stmt, int columns) {
  std::vector<std::vector<std::string>> rows;
  for (;;) {
    auto row = stmt.step();
    if (!row) return {};
    if (!*row) return rows;
    std::vector<std::string> values;
    for (int c = 0; c < columns; ++c) {
      if (c >= stmt.column_count() || stmt.column_type(c) != SQLITE_TEXT) return {};
      values.push_back(stmt.column_text(c));
    }
    rows.push_back(std::move(values));
  }
}

struct Fetcher {
  web::HttpClient& client;
  const PreviewsServices& services;

  // A picture fetched through the guard and stored in the assets folder.
  std::optional<StoredPicture> picture(const std::string& root, const std::string& url) const {
    auto fetched = web::http_get_guarded(client, url, kPreviewPictureLimit, true);
    if (!fetched) return std::nullopt;
    auto stored = store_image_asset(root, fetched->body, fetched->content_type);
    if (!stored) return std::nullopt;
    return std::move(*stored);
  }
};

// The new picture takes the place of the old one, whose file goes.
void replace_picture(const std::string& root, ItemFile& item, const StoredPicture& picture, const std::string& url) {
  if (!item.image_file.empty()) remove_asset_quietly(root, item.image_file);
  item.image_file = picture.file_name;
  item.colors = picture.colors;
  item.image_url = trimmed(url);
}

void announce_pass(App& app, uint64_t count) {
  if (count > 0) announce_items_changed(app, {std::nullopt, false, count, true});
}

void youtube_pass(App& app, const Fetcher& fetch) {
  std::string root;
  std::vector<std::vector<std::string>> rows;
  {
    auto lock = app.state.lock();
    root = lock->root;
    auto stmt = lock->db.prepare(fmt::format(
        "SELECT id, url FROM items WHERE kind = 'bookmark' AND (title = 'YouTube' OR title = '' OR image_url LIKE "
        "'%{}/img/desktop/%')",
        kYoutubeHost));
    if (stmt) rows = text_rows(*stmt, 2);
  }
  uint64_t count = 0;
  for (const auto& row : rows) {
    const std::string& id = row[0];
    const std::string& url = row[1];
    if (!web::youtube_video_id(url)) continue;
    auto meta = web::fetch_page_metadata(fetch.client, fetch.services.video, url, true);
    if (!meta || meta->title.empty()) continue;
    std::optional<StoredPicture> picture;
    if (!meta->image_url.empty()) picture = fetch.picture(root, meta->image_url);

    auto lock = app.state.lock();
    if (!same_path(lock->root, root)) return;  // another library is open now: no event either
    auto item = read_item_file(root, id);
    if (!item) continue;
    if (item->title == "YouTube" || item->title.empty()) item->title = trimmed(meta->title);
    if (item->description.empty() || item->description.starts_with(kGenericYoutubeDescription))
      item->description = trimmed(meta->description);
    if (picture) replace_picture(root, *item, *picture, meta->image_url);
    if (store_item_file(lock.library(), id, *item)) ++count;
  }
  announce_pass(app, count);
}

bool title_from_post_wanted(const ItemFile& item) {
  std::string t = trimmed(item.title);
  return t.empty() || t == "X" || t == item.url || t.ends_with(" / X") || t.ends_with(" / Twitter") ||
         t.ends_with(" on X");
}

void post_pass(App& app, const Fetcher& fetch, int64_t now) {
  std::string root;
  std::vector<std::vector<std::string>> rows;
  {
    auto lock = app.state.lock();
    root = lock->root;
    auto stmt = lock->db.prepare(
        fmt::format("SELECT id, url, url_key FROM items\n"
                    "WHERE kind = 'bookmark' AND content = '' AND video = '' AND url_key != ''\n"
                    "AND (domain IN ('{0}', '{1}', 'mobile.{1}') OR domain LIKE '%.{0}' OR domain LIKE '%.{1}')\n"
                    "AND url_key NOT IN (SELECT url_key FROM tweets_asked WHERE asked_at > ?1)\n"
                    "ORDER BY created_at DESC",
                    web::kXDomain, web::kFormerXDomain));
    if (stmt) {
      stmt->bind(1, now - kPreviewsReaskMs);
      rows = text_rows(*stmt, 3);
    }
  }
  std::vector<std::pair<std::vector<std::string>, std::string>> kept;  // (row, post id)
  for (auto& row : rows) {
    if (kept.size() == kPostsPerRun) break;
    if (auto post_id = web::x_post_id(row[1])) kept.emplace_back(std::move(row), *post_id);
  }

  uint64_t count = 0;
  for (const auto& [row, post_id] : kept) {
    const std::string& id = row[0];
    auto post = web::fetch_x_post(fetch.client, fetch.services.x, post_id, true);
    std::optional<StoredPicture> picture;
    if (post && !post->image_url.empty()) picture = fetch.picture(root, post->image_url);

    auto lock = app.state.lock();
    if (!same_path(lock->root, root)) {
      if (picture) remove_asset_quietly(root, picture->file_name);
      return;
    }
    if (auto stmt = lock->db.prepare("INSERT OR REPLACE INTO tweets_asked (url_key, asked_at) VALUES (?1, ?2)")) {
      stmt->bind(1, row[2]).bind(2, app.clock.now_ms());
      (void)stmt->run();
    }
    auto item = post ? read_item_file(root, id) : Result<ItemFile>(make_error("no post"));
    // The item is looked at again under the lock: text or a video that arrived while the post was
    // fetched (typed by the user, or saved by the extension) is never overwritten.
    if (!item || !item->content.empty() || !item->video.empty()) {
      if (picture) remove_asset_quietly(root, picture->file_name);
      continue;
    }
    if (title_from_post_wanted(*item)) item->title = trimmed(item_excerpt(post->text, post->name));
    item->description = web::x_post_description(*post);
    item->content = post->text;
    item->video = post->video;
    // A picture the item has (perhaps the extension's screenshot of the post) is kept; the post's
    // picture only fills an empty place.
    if (picture) {
      if (item->image_file.empty())
        replace_picture(root, *item, *picture, post->image_url);
      else
        remove_asset_quietly(root, picture->file_name);
    }
    if (store_item_file(lock.library(), id, *item)) ++count;
  }
  announce_pass(app, count);
}

struct PreviewJob {
  std::string id, url, url_key, image_url;
};

struct PreviewResult {
  std::string id;
  std::string url_key;
  std::string image_url;
  std::string description;
  std::optional<StoredPicture> picture;
  bool tried = true;
};

struct Batch {
  std::vector<PreviewJob> rows;
  std::atomic<size_t> next{0};
  std::mutex mu;
  std::vector<PreviewResult> results;
  std::string root;
};

void fetch_batch_worker(const Fetcher& fetch, Batch& batch) {
  for (;;) {
    size_t i = batch.next.fetch_add(1);
    if (i >= batch.rows.size()) return;
    const PreviewJob& row = batch.rows[i];
    PreviewResult result;
    result.id = row.id;
    result.url_key = row.url_key;
    std::string picture_url;
    if (!web::is_fetchable_url(row.url)) {
      // nothing to fetch; counts as tried
    } else if (!row.image_url.empty()) {
      if (web::is_fetchable_url(row.image_url)) picture_url = row.image_url;
    } else {
      web::HttpFailure failure;
      auto meta = web::fetch_page_metadata(fetch.client, fetch.services.video, row.url, true, &failure);
      if (!meta) {
        // A page that answered (with an error status, say) was tried; only a site that could not
        // be reached at all (no name, no connection) says the computer may be offline.
        result.tried =
            !(failure.kind == web::HttpErrorKind::host_not_found || failure.kind == web::HttpErrorKind::connect);
      } else {
        result.description = meta->description;
        picture_url = meta->image_url;
      }
    }
    if (!picture_url.empty()) {
      result.image_url = picture_url;
      result.picture = fetch.picture(batch.root, picture_url);
    }
    std::lock_guard lock(batch.mu);
    batch.results.push_back(std::move(result));
  }
}

// One batch; false when the pass ends.
bool picture_batch(App& app, const Fetcher& fetch) {
  Batch batch;
  {
    auto lock = app.state.lock();
    batch.root = lock->root;
    auto stmt = lock->db.prepare(fmt::format(
        "SELECT id, url, url_key, image_url FROM items\n"
        "WHERE kind = 'bookmark' AND image_file = '' AND url_key != ''\n"
        "AND NOT (content != '' AND description LIKE 'Post by %' AND (domain IN ('{0}', '{1}') OR domain LIKE "
        "'%.{1}'))\n"
        "AND url_key NOT IN (SELECT url_key FROM previews_asked WHERE tried_at > ?1)\n"
        "ORDER BY created_at DESC LIMIT ?2",
        web::kXDomain, web::kFormerXDomain));
    if (!stmt) return false;
    stmt->bind(1, app.clock.now_ms() - kPreviewsReaskMs).bind(2, kPictureBatch);
    for (auto& r : text_rows(*stmt, 4)) batch.rows.push_back({r[0], r[1], r[2], r[3]});
  }
  if (batch.rows.empty()) return false;
  {
    std::vector<std::jthread> workers;
    for (size_t i = 0; i < kPictureWorkers; ++i) workers.emplace_back([&] { fetch_batch_worker(fetch, batch); });
  }
  bool any_tried = false;
  for (const auto& r : batch.results) any_tried = any_tried || r.tried;
  auto drop_new_pictures = [&] {
    for (const auto& r : batch.results)
      if (r.picture) remove_asset_quietly(batch.root, r.picture->file_name);
  };
  if (!any_tried) {
    drop_new_pictures();
    return false;
  }

  uint64_t count = 0;
  {
    auto lock = app.state.lock();
    if (!same_path(lock->root, batch.root)) {
      drop_new_pictures();
      return false;
    }
    for (const auto& r : batch.results) {
      if (!r.picture) continue;
      auto item = read_item_file(batch.root, r.id);
      if (!item) continue;
      if (!item->image_file.empty()) {
        // It got a picture meanwhile, which stays.
        remove_asset_quietly(batch.root, r.picture->file_name);
        continue;
      }
      item->image_file = r.picture->file_name;
      item->colors = r.picture->colors;
      item->image_url = trimmed(r.image_url);
      if (item->description.empty()) item->description = trimmed(r.description);
      if (store_item_file(lock.library(), r.id, *item)) ++count;
    }
    auto tx = Transaction::begin(lock->db);
    if (!tx) return false;
    auto stmt = lock->db.prepare("INSERT OR REPLACE INTO previews_asked (url_key, tried_at) VALUES (?1, ?2)");
    if (!stmt) return false;
    for (const auto& r : batch.results) {
      stmt->reset();
      stmt->bind(1, r.url_key).bind(2, app.clock.now_ms());
      if (!stmt->run()) return false;  // rolled back as the transaction goes
    }
    if (!tx->commit()) return false;
  }
  announce_pass(app, count);
  return true;
}

}  // namespace

void previews_maintenance_job(App& app, const PreviewsServices& services) {
  Fetcher fetch{services.client ? *services.client : web::http_agent(), services};
  youtube_pass(app, fetch);
  post_pass(app, fetch, app.clock.now_ms());
  while (picture_batch(app, fetch)) {
  }
}

}  // namespace pebblenook
