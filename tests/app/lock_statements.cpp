#include "app/lock_statements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <span>

#include <fmt/format.h>

#include "ai/semantic_index.h"
#include "app/commands/rules_commands.h"
#include "app/commands/tag_rename.h"
#include "app/statement_watch.h"
#include "app/jobs/caption_job.h"
#include "app/jobs/color_jobs.h"
#include "app/jobs/ocr_job.h"
#include "app/jobs/previews_job.h"
#include "app/jobs/site_icons_job.h"
#include "import/import_command.h"
#include "library/item.h"
#include "library/item_count.h"
#include "library/library_views.h"
#include "library/tag_counts.h"
#include "search/tag_suggestions.h"

namespace pebblenook::testing {

namespace {

// Holders whose statements are watched: the background jobs (the full-text merges, "merges",
// too), the sync of the library with its folder (labelled "sync"), the steps of a save (its tag
// suggestions too) and the reads of the tag table ("tag-table"). A label that is not here is not
// checked.
constexpr const char* kWatchedLabels[] = {
    "ocr",        "previews",   "site-icons",     "colors",      "colors-backfill",
    "sync",       "caption",    "semantic-index", "save-lookup", "save-suggest",
    "save-rules", "save-write", "save-announce",  "merges",      "tag-table"};
// Window commands that go through the whole library, a hold at a time: watched though they serve
// the window.
constexpr const char* kWatchedWindowLabels[] = {"rules", "tag-table", "tag-rename"};

// The index row an item file is indexed into: its columns as the index keeps them, one row by value.
constexpr std::string_view kItemRowInsert = "INSERT INTO items (";

std::string collapsed(std::string_view sql) {
  std::string out;
  for (char c : sql) {
    const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r';
    if (space) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == ';')) out.pop_back();
  return out;
}

struct Seen {
  std::mutex mu;
  std::set<std::string> unlisted;
};

Seen& seen() {
  static Seen* s = new Seen;  // outlives the job threads of the last test
  return *s;
}

bool one_of(const char* label, std::span<const char* const> labels) {
  return std::any_of(labels.begin(), labels.end(),
                     [&](const char* watched) { return std::strcmp(watched, label) == 0; });
}

void watch(const char* label, bool window, const char* sql) {
  if (!label) return;
  if (!(window ? one_of(label, kWatchedWindowLabels) : one_of(label, kWatchedLabels))) return;
  if (listed_under_lock(sql)) return;
  std::lock_guard guard(seen().mu);
  seen().unlisted.insert(std::string(label) + ": " + collapsed(sql));
}

class LockStatementsWatch : public ::testing::Environment {
 public:
  void SetUp() override { observe_lock_statements(watch); }
  void TearDown() override {
    for (const auto& statement : take_unlisted_statements())
      ADD_FAILURE() << "a statement under the library lock is not in the list of hot statements "
                       "(tests/app/lock_statements.cpp), so its plan is not checked:\n  "
                    << statement;
  }
};

[[maybe_unused]] ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new LockStatementsWatch);

}  // namespace

std::vector<HotQuery> hot_queries() {
  return {
      {"earlier bookmark of a URL (save, merge, import, /api/lookup)", BOOKMARK_BY_URL_KEY,
       "SEARCH items USING INDEX items_url_key (url_key=?)"},
      {"earlier PDF of a URL", PDF_BY_URL_KEY, "SEARCH items USING INDEX items_url_key (url_key=?)"},
      {"quotes of a page", highlights_by_url_key_sql(), "SEARCH items USING INDEX items_url_key (url_key=?)"},
      {"a highlight the import has already", import::QUOTE_ALREADY_SAVED,
       "SEARCH items USING INDEX items_quote_title (title=?)"},
      // Writing an item file indexes it again.
      {"the item row an item file replaces", "DELETE FROM items WHERE id = ?1",
       "INDEX sqlite_autoindex_items_1 (id=?)"},
      // Auto-tag rules applied to every item.
      {"the items the rules read, a hold's share at a time", RULE_INPUTS_AFTER, "(id>?)"},
      {"the items' tags a rename reads, a hold's share at a time", ITEM_TAGS_AFTER, "(id>?)"},
      // Colours job.
      {"pictures the colours job still measures", MARGINS_TODO_PAGE,
       "SEARCH margins_todo USING INTEGER PRIMARY KEY (rowid>?)"},
      {"margins of a measured picture", "INSERT OR REPLACE INTO margins (image_file, m) VALUES (?1, ?2)", ""},
      {"a measured picture off the list", "DELETE FROM margins_todo WHERE image_file = ?1",
       "INDEX sqlite_autoindex_margins_todo_1 (image_file=?)"},
      // Colour backfill.
      {"pictures without a palette", colors_backfill_page_sql(),
       "SEARCH items USING INDEX items_without_colors (id>?)"},
      // Site icons job.
      {"domains the site-icons job may ask", SITE_ICON_DOMAINS,
       "SEARCH items USING COVERING INDEX items_domain_tags (domain>?)"},
      {"a domain whose icon was asked", "INSERT OR REPLACE INTO icons_asked (domain, asked_at) VALUES (?1, ?2)", ""},
      // Previews repair job.
      {"YouTube bookmarks to complete", youtube_pass_sql(),
       "SEARCH items USING INDEX items_youtube_todo (created_at<?)"},
      {"posts to complete", post_pass_sql(), "SEARCH items USING INDEX items_post_todo (created_at<?)"},
      {"a post asked for", TWEETS_ASKED_INSERT, ""},
      {"bookmarks without a picture", picture_pass_sql(),
       "SEARCH items USING INDEX items_without_picture (created_at<?)"},
      {"a link whose picture was tried", PREVIEWS_ASKED_INSERT, ""},
      // Sync of the index with the item files.
      {"the index's stamps, a hold's share at a time",
       "SELECT id, mtime, size FROM items INDEXED BY items_stamps WHERE id > ?1 ORDER BY id",
       "SEARCH items USING COVERING INDEX items_stamps (id>?)"},
      {"the stamp of a file's row", "SELECT mtime, size FROM items WHERE id = ?1", "(id=?)"},
      {"rows replaced or whose files are gone", "DELETE FROM items WHERE id IN (SELECT value FROM json_each(?1))",
       "(id=?)"},
      {"the rows of the files read for a hold",
       "INSERT INTO items (id, mtime, size, kind, url, url_key, domain, title, description, content, note, tags, "
       "image_url, image_file, colors, favorite, words, created_at, ocr, ocr_done, status, progress, spaces, file, "
       "aspect, video) SELECT id, mtime, size, kind, url, url_key, domain, title, description, content, note, tags, "
       "image_url, image_file, colors, favorite, words, created_at, ocr, ocr_done, status, progress, spaces, file, "
       "aspect, video FROM index_row_feed(?1)",
       "SCAN index_row_feed VIRTUAL TABLE"},
      {"merges deferred by a sync? (the automerge setting)", "SELECT v FROM items_fts_config WHERE k = 'automerge'",
       "SEARCH items_fts_config USING PRIMARY KEY (k=?)"},
      {"full-text merges deferred or put back (1)", "INSERT INTO items_fts(items_fts, rank) VALUES ('automerge', ?1)",
       ""},
      {"full-text merges deferred or put back (2)", "INSERT INTO items_fts(items_fts, rank) VALUES ('crisismerge', ?1)",
       ""},
      {"full-text merges left by a sync or by the commits since the last, a hold's share",
       "INSERT INTO items_fts(items_fts, rank) VALUES ('merge', ?1)", ""},
      // The full-text table's own look at its settings when another connection may have changed them.
      {"full-text: has the index changed", "PRAGMA 'main'.data_version", ""},
      {"full-text: its settings (a handful of rows)", "SELECT k, v FROM 'main'.'items_fts_config'", "items_fts_config"},
      // The tag list (/api/tags, the window) and the tag suggestions of a page or of a save without
      // tags: what the index keeps, and indexes that bound the rest.
      {"the tags in use with their counts, a hold's share at a time", TAG_ROWS_AFTER,
       "SEARCH tag_table USING PRIMARY KEY (tag>?)"},
      {"the number of items", ITEM_COUNT, "SCAN item_count"},
      {"tags of the site's items", SAME_SITE_TAGS, "SEARCH items USING COVERING INDEX items_domain_tags (domain=?)"},
      {"items holding a word, up to a bound", ITEMS_WITH_PHRASE_BELOW, "SCAN items_fts VIRTUAL TABLE INDEX 0:M"},
      {"tags of a neighbour by meaning", NEIGHBOUR_TAGS, "INDEX sqlite_autoindex_items_1 (id=?)"},
      // OCR job.
      {"pictures and PDFs recognition has not seen", ocr_page_sql(), "SEARCH items USING INDEX items_ocr_todo (id>?)"},
      {"an item whose file is not there, done", OCR_MARK_ABSENT, "INDEX sqlite_autoindex_items_1 (id=?)"},
      // Saves: the earlier bookmark's picture, the saved item as the window shows it.
      {"has the earlier bookmark a picture", "SELECT image_file != '' FROM items WHERE id = ?1",
       "INDEX sqlite_autoindex_items_1 (id=?)"},
      {"an item as the window shows it",
       fmt::format("SELECT {}, substr(items.content, 1, 600) AS content FROM items WHERE id = ?1", ITEM_COLUMNS),
       "INDEX sqlite_autoindex_items_1 (id=?)"},
      // The sync: a file gone and a new one with its text, the same item renamed.
      {"an item whole, by id", fmt::format("SELECT {}, items.content FROM items WHERE id = ?1", ITEM_COLUMNS),
       "INDEX sqlite_autoindex_items_1 (id=?)"},
      // Picture descriptions job.
      {"pictures without a description, newest first", caption_page_sql(),
       "SEARCH items USING INDEX items_caption_todo ((created_at,id)<(?,?))"},
      {"a picture tried", "INSERT OR REPLACE INTO ai_tried (id, task, at) VALUES (?1, ?2, ?3)", ""},
      {"a picture's earlier failure forgotten", "DELETE FROM ai_tried WHERE id = ?1 AND task = ?2",
       "INDEX sqlite_autoindex_ai_tried_1 (id=? AND task=?)"},
      {"did a picture fail before", "SELECT count(*) FROM ai_tried WHERE id = ?1 AND task = ?2",
       "INDEX sqlite_autoindex_ai_tried_1 (id=? AND task=?)"},
      // Semantic index job.
      {"vectors, a page at a time", ai::VECTORS_PAGE, "SEARCH v USING INDEX sqlite_autoindex_vectors_1 (id>?)"},
      {"items and their vectors' stamps, a page at a time", ai::ITEMS_PAGE_TO_EMBED,
       "SEARCH items USING COVERING INDEX items_stamps (id>?)"},
      {"the text of an item to embed", ai::TEXT_TO_EMBED, "(id=?)"},
      {"the stamp of a vector whose text is unchanged", ai::VECTOR_REFRESH, "INDEX sqlite_autoindex_vectors_1 (id=?)"},
      {"a vector forgotten", ai::VECTOR_FORGET, "INDEX sqlite_autoindex_vectors_1 (id=?)"},
      {"a vector stored", ai::VECTOR_STORE, ""},
  };
}

bool listed_under_lock(std::string_view sql) {
  const std::string text = collapsed(sql);
  for (const char* control : {"BEGIN", "BEGIN IMMEDIATE", "COMMIT", "ROLLBACK"})
    if (text == control) return true;
  // A savepoint's statements, which have no plan either (an item's row is replaced inside one).
  for (const char* control : {"SAVEPOINT ", "RELEASE ", "ROLLBACK TO "})
    if (text.starts_with(control)) return true;
  if (text.starts_with(kItemRowInsert) && text.find(" SELECT ") == std::string::npos) return true;
  static const std::set<std::string> listed = [] {
    std::set<std::string> texts;
    for (const HotQuery& query : hot_queries()) texts.insert(collapsed(query.sql));
    return texts;
  }();
  return listed.contains(text);
}

std::vector<std::string> take_unlisted_statements() {
  std::lock_guard guard(seen().mu);
  std::vector<std::string> taken(seen().unlisted.begin(), seen().unlisted.end());
  seen().unlisted.clear();
  return taken;
}

}  // namespace pebblenook::testing
