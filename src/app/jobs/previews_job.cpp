#include "app/jobs/previews_job.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "app/command_trace.h"
#include "app/jobs/hold_budget.h"
#include "app/jobs/item_changes.h"
#include "app/jobs/items_changed.h"
#include "library/assets.h"
#include "library/db.h"
#include "library/index_sync.h"
#include "library/item_excerpt.h"
#include "library/library_path.h"
#include "library/schema.h"
#include "markdown/item_file.h"
#include "text/unicode.h"
#include "web/guarded_fetch.h"

namespace pebblenook {
namespace {

constexpr std::string_view kGenericYoutubeDescription = "Enjoy the videos and music you love";

std::string trimmed(std::string_view s) { return std::string(text::trim(s)); }

// Steps through the rows of a query on a job's partial index, newest first, in holds bounded in
// time: the query's first two columns are the row's created_at and rid, and ?1, ?2 the place to go
// on from, so each hold starts where the last one stopped. `take` reads a row and says whether to
// go on. False when the query failed (the pass then uses none of its rows) or another library is
// open now.
template <class Bind, class Take>
bool read_newest_first(App& app, const std::string& root, const std::string& sql, Bind bind, Take take) {
  int64_t created = INT64_MAX, rid = INT64_MAX;
  for (;;) {
    auto lock = app.state.lock();
    if (!same_path(lock->root, root)) return false;
    auto stmt = lock->db.prepare(sql);
    if (!stmt) return false;
    stmt->bind(1, created).bind(2, rid);
    bind(*stmt);
    const HoldBudget budget(app.state);
    for (;;) {
      auto row = stmt->step();
      if (!row) return false;
      if (!*row) return true;
      created = stmt->column_int(0);
      rid = stmt->column_int(1);
      auto more = take(*stmt);
      if (!more) return false;
      if (!*more) return true;
      if (budget.spent()) break;
    }
  }
}

// The texts of columns [first, first + count) of the row; none when one is not a text.
std::optional<std::vector<std::string>> text_columns(Stmt& stmt, int first, int count) {
  std::vector<std::string> values;
  for (int c = first; c < first + count; ++c) {
    if (c >= stmt.column_count() || stmt.column_type(c) != SQLITE_TEXT) return std::nullopt;
    values.push_back(stmt.column_text(c));
  }
  return values;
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
// Gives the item the picture; the caller removes the picture it had once the file is written.
void set_picture(ItemFile& item, const StoredPicture& picture, const std::string& url) {
  item.image_file = picture.file_name;
  item.colors = picture.colors;
  item.image_url = trimmed(url);
}

void announce_pass(App& app, uint64_t count) {
  if (count > 0) announce_items_changed(app, {std::nullopt, false, count, true});
}

void youtube_pass(App& app, const Fetcher& fetch) {
  const std::string root = app.state.lock()->root;
  static const std::string sql = youtube_pass_sql();
  std::vector<std::vector<std::string>> rows;
  const bool read = read_newest_first(
      app, root, sql, [](Stmt&) {},
      [&](Stmt& stmt) -> std::optional<bool> {
        auto row = text_columns(stmt, 2, 2);
        if (!row) return std::nullopt;
        rows.push_back(std::move(*row));
        return true;
      });
  if (!read) return;
  uint64_t count = 0;
  for (const auto& row : rows) {
    const std::string& id = row[0];
    const std::string& url = row[1];
    if (!web::youtube_video_id(url)) continue;
    auto meta = web::fetch_page_metadata(fetch.client, fetch.services.video, url, true);
    if (!meta || meta->title.empty()) continue;
    std::optional<StoredPicture> picture;
    if (!meta->image_url.empty()) picture = fetch.picture(root, meta->image_url);

    // The item file is read and written beside it without the lock; the hold only moves it.
    std::string old_picture;
    auto prepared = PreparedItemChange::prepare(root, id, [&](ItemFile& item) {
      if (item.title == "YouTube" || item.title.empty()) item.title = trimmed(meta->title);
      if (item.description.empty() || item.description.starts_with(kGenericYoutubeDescription))
        item.description = trimmed(meta->description);
      if (picture) {
        old_picture = item.image_file;
        set_picture(item, *picture, meta->image_url);
      }
      return true;
    });
    bool published = false;
    if (prepared && *prepared) {
      {
        auto lock = app.state.lock();
        if (!same_path(lock->root, root)) {  // another library is open now: no event either
          if (picture) remove_asset_quietly(root, picture->file_name);
          return;
        }
        published = static_cast<bool>((*prepared)->publish(lock.library()));
      }
      (*prepared)->sync();
    }
    if (published) {
      ++count;
      if (picture && !old_picture.empty() && old_picture != picture->file_name) remove_asset_quietly(root, old_picture);
    } else if (picture) {
      remove_asset_quietly(root, picture->file_name);  // the item file did not take it
    }
  }
  announce_pass(app, count);
}

bool title_from_post_wanted(const ItemFile& item) {
  std::string t = trimmed(item.title);
  return t.empty() || t == "X" || t == item.url || t.ends_with(" / X") || t.ends_with(" / Twitter") ||
         t.ends_with(" on X");
}

void post_pass(App& app, const Fetcher& fetch, int64_t now) {
  const std::string root = app.state.lock()->root;
  static const std::string sql = post_pass_sql();
  std::vector<std::pair<std::vector<std::string>, std::string>> kept;  // (row, post id)
  const bool read = read_newest_first(
      app, root, sql, [&](Stmt& stmt) { stmt.bind(3, now - kPreviewsReaskMs); },
      [&](Stmt& stmt) -> std::optional<bool> {
        auto row = text_columns(stmt, 2, 3);
        if (!row) return std::nullopt;
        if (stmt.column_int(5) != 0) return true;  // asked within the re-ask window
        if (auto post_id = web::x_post_id((*row)[1])) kept.emplace_back(std::move(*row), *post_id);
        return kept.size() < kPostsPerRun;
      });
  if (!read) return;
  uint64_t count = 0;
  for (const auto& [row, post_id] : kept) {
    const std::string& id = row[0];
    auto post = web::fetch_x_post(fetch.client, fetch.services.x, post_id, true);
    std::optional<StoredPicture> picture;
    if (post && !post->image_url.empty()) picture = fetch.picture(root, post->image_url);

    // The item file is read and written beside it without the lock; the hold only moves it. Text
    // or a video that arrived while the post was fetched (typed by the user, or saved by the
    // extension) is never overwritten.
    bool keeps_picture = false;  // the item has a picture (perhaps the extension's screenshot of the post)
    std::optional<PreparedItemChange> change;
    if (post) {
      auto prepared = PreparedItemChange::prepare(root, id, [&](ItemFile& item) {
        if (!item.content.empty() || !item.video.empty()) return false;
        if (title_from_post_wanted(item)) item.title = trimmed(item_excerpt(post->text, post->name));
        item.description = web::x_post_description(*post);
        item.content = post->text;
        item.video = post->video;
        // The post's picture only fills an empty place.
        keeps_picture = !item.image_file.empty();
        if (picture && !keeps_picture) set_picture(item, *picture, post->image_url);
        return true;
      });
      if (prepared && *prepared) change.emplace(std::move(**prepared));
    }
    bool published = false;
    {
      auto lock = app.state.lock();
      if (!same_path(lock->root, root)) {
        if (picture) remove_asset_quietly(root, picture->file_name);
        return;
      }
      if (auto stmt = lock->db.prepare(TWEETS_ASKED_INSERT)) {
        stmt->bind(1, row[2]).bind(2, app.clock.now_ms());
        (void)stmt->run();
      }
      if (change) published = static_cast<bool>(change->publish(lock.library()));
    }
    if (change) change->sync();
    if (published) ++count;
    if (picture && (!published || keeps_picture)) remove_asset_quietly(root, picture->file_name);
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

// Where the picture pass goes on from: the next batch reads the bookmarks older than the rows the
// last one looked at.
struct PictureCursor {
  std::string root;
  int64_t created = INT64_MAX, rid = INT64_MAX;
};

// The next rows of the picture pass: up to a batch of bookmarks without a picture that were not
// tried within the re-ask window, newest first, read in holds bounded in time.
bool next_picture_rows(App& app, PictureCursor& cursor, std::vector<PreviewJob>& rows) {
  static const std::string sql = picture_pass_sql();
  const int64_t since = app.clock.now_ms() - kPreviewsReaskMs;
  for (;;) {
    auto lock = app.state.lock();
    if (!same_path(lock->root, cursor.root)) return false;
    auto stmt = lock->db.prepare(sql);
    if (!stmt) return false;
    stmt->bind(1, cursor.created).bind(2, cursor.rid).bind(3, since);
    const HoldBudget budget(app.state);
    for (;;) {
      auto row = stmt->step();
      if (!row) return false;
      if (!*row) return true;
      cursor.created = stmt->column_int(0);
      cursor.rid = stmt->column_int(1);
      auto r = text_columns(*stmt, 2, 4);
      if (!r) return false;
      if (stmt->column_int(6) == 0) rows.push_back({(*r)[0], (*r)[1], (*r)[2], (*r)[3]});
      if (rows.size() >= static_cast<size_t>(kPictureBatch)) return true;
      if (budget.spent()) break;
    }
  }
}

// One batch; false when the pass ends.
bool picture_batch(App& app, const Fetcher& fetch, PictureCursor& cursor) {
  Batch batch;
  batch.root = cursor.root;
  if (!next_picture_rows(app, cursor, batch.rows)) return false;
  if (batch.rows.empty()) return false;
  {
    std::vector<std::jthread> workers;
    for (size_t i = 0; i < kPictureWorkers; ++i) workers.emplace_back([&] { fetch_batch_worker(fetch, batch); });
  }
  bool any_tried = false;
  for (const auto& r : batch.results) any_tried = any_tried || r.tried;
  auto drop_new_pictures = [&](size_t from) {
    for (size_t i = from; i < batch.results.size(); ++i)
      if (batch.results[i].picture) remove_asset_quietly(batch.root, batch.results[i].picture->file_name);
  };
  if (!any_tried) {
    drop_new_pictures(0);
    return false;
  }

  // The pictures go into the item files: each file is read and written with its picture without
  // the lock, and the holds, bounded in time, only move the files into place and index them.
  std::vector<PreparedItemChange> changes;
  std::vector<const StoredPicture*> change_pictures;
  for (const PreviewResult& r : batch.results) {
    if (!r.picture) continue;
    bool had_picture = false;
    auto prepared = PreparedItemChange::prepare(batch.root, r.id, [&](ItemFile& item) {
      had_picture = !item.image_file.empty();
      if (had_picture) return false;
      item.image_file = r.picture->file_name;
      item.colors = r.picture->colors;
      item.image_url = trimmed(r.image_url);
      if (item.description.empty()) item.description = trimmed(r.description);
      return true;
    });
    if (prepared && *prepared) {
      changes.push_back(std::move(**prepared));
      change_pictures.push_back(&*r.picture);
    } else if (had_picture) {
      // It got a picture meanwhile, which stays.
      remove_asset_quietly(batch.root, r.picture->file_name);
    }
  }
  const std::vector<bool> published = publish_item_changes(app, batch.root, changes);
  uint64_t count = 0;
  for (size_t i = 0; i < published.size(); ++i) {
    if (published[i])
      ++count;
    else
      remove_asset_quietly(batch.root, change_pictures[i]->file_name);  // the item file did not take it
  }
  {
    auto lock = app.state.lock();
    if (!same_path(lock->root, batch.root)) return false;
    auto tx = Transaction::begin(lock->db);
    if (!tx) return false;
    auto stmt = lock->db.prepare(PREVIEWS_ASKED_INSERT);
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

const char* const TWEETS_ASKED_INSERT = "INSERT OR REPLACE INTO tweets_asked (url_key, asked_at) VALUES (?1, ?2)";
const char* const PREVIEWS_ASKED_INSERT = "INSERT OR REPLACE INTO previews_asked (url_key, tried_at) VALUES (?1, ?2)";

std::string youtube_pass_sql() {
  return fmt::format(
      "SELECT created_at, rid, id, url FROM items INDEXED BY items_youtube_todo\n"
      "WHERE {} AND (created_at, rid) < (?1, ?2) ORDER BY created_at DESC, rid DESC",
      ITEMS_YOUTUBE_TODO);
}

std::string post_pass_sql() {
  return fmt::format(
      "SELECT created_at, rid, id, url, url_key,\n"
      "EXISTS (SELECT 1 FROM tweets_asked WHERE tweets_asked.url_key = items.url_key AND asked_at > ?3)\n"
      "FROM items INDEXED BY items_post_todo\n"
      "WHERE {} AND (created_at, rid) < (?1, ?2) ORDER BY created_at DESC, rid DESC",
      ITEMS_POST_TODO);
}

std::string picture_pass_sql() {
  return fmt::format(
      "SELECT created_at, rid, id, url, url_key, image_url,\n"
      "(content != '' AND description LIKE 'Post by %' AND (domain IN ('{0}', '{1}') OR domain LIKE '%.{1}'))\n"
      "OR EXISTS (SELECT 1 FROM previews_asked WHERE previews_asked.url_key = items.url_key AND tried_at > ?3)\n"
      "FROM items INDEXED BY items_without_picture\n"
      "WHERE {2} AND (created_at, rid) < (?1, ?2) ORDER BY created_at DESC, rid DESC",
      web::kXDomain, web::kFormerXDomain, ITEMS_WITHOUT_PICTURE);
}

void previews_maintenance_job(App& app, const PreviewsServices& services) {
  command_trace::Label traced("previews");  // named so in the trace when run without the job runner too
  Fetcher fetch{services.client ? *services.client : web::http_agent(), services};
  youtube_pass(app, fetch);
  post_pass(app, fetch, app.clock.now_ms());
  PictureCursor cursor{app.state.lock()->root};
  while (picture_batch(app, fetch, cursor)) {
  }
}

}  // namespace pebblenook
