#include "library/index_sync.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/files.h"
#include "core/skip_lines.h"
#include "library/asset_aspect.h"
#include "text/unicode.h"
#include "text/word_count.h"
#include "web/url_key.h"

namespace pebblenook {

namespace {
// Folders with fewer entries are statted on the calling thread.
constexpr size_t PARALLEL_STAT_MIN = 4096;
// A stat costs the kernel a few microseconds, nearly all of it looking the name up: a large
// folder's share goes to as many threads as the machine has processors, up to this.
constexpr size_t STAT_THREADS = 8;
// Changed files are read and parsed in batches of this size, a batch split among the workers.
constexpr size_t READ_BATCH = 256;
constexpr size_t PARALLEL_READ_MIN = 32;
constexpr size_t WORKER_THREADS = 4;

std::string join_words(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& s : list) {
    if (!out.empty()) out += ' ';
    out += s;
  }
  return out;
}

// The columns index_item fills, in the order of their parameters ?1 to ?26.
constexpr const char* ROW_COLUMNS =
    "id, mtime, size, kind, url, url_key, domain, title, description, content, note, tags, image_url, image_file, "
    "colors, favorite, words, created_at, ocr, ocr_done, status, progress, spaces, file, aspect, video";
constexpr const char* ROW_PARAMETERS =
    "?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, "
    "?24, ?25, ?26";

// What index_item derives from an item besides its own fields.
struct DerivedColumns {
  std::string url_key, domain, colors, spaces;
  int64_t words = 0;
  double aspect = 0;
};

DerivedColumns derive_columns(const Library& library, const ItemFile& item) {
  return DerivedColumns{.url_key = make_url_key(item.url),
                        .domain = domain_of(item.url),
                        .colors = join_words(item.colors),
                        .spaces = join_words(item.spaces),
                        .words = text::count_words(item.content),
                        .aspect = asset_image_aspect(library.root, item.image_file)};
}

constexpr int ROW_PARAMETER_COUNT = 26;

// Binds an item's index row to ?first..?first+25 in the order of ROW_COLUMNS.
void bind_item_row(Stmt& stmt, std::string_view id, const ItemFile& item, const FileStamp& stamp,
                   const DerivedColumns& derived, int first = 1) {
  stmt.bind(first + 0, id)
      .bind(first + 1, stamp.mtime)
      .bind(first + 2, stamp.size)
      .bind(first + 3, item.kind)
      .bind(first + 4, item.url)
      .bind(first + 5, derived.url_key)
      .bind(first + 6, derived.domain)
      .bind(first + 7, item.title)
      .bind(first + 8, item.description)
      .bind(first + 9, item.content)
      .bind(first + 10, item.note)
      .bind(first + 11, item.tags)
      .bind(first + 12, item.image_url)
      .bind(first + 13, item.image_file)
      .bind(first + 14, derived.colors)
      .bind(first + 15, item.favorite ? 1 : 0)
      .bind(first + 16, derived.words)
      .bind(first + 17, item.created_at)
      .bind(first + 18, item.ocr ? *item.ocr : std::string())
      .bind(first + 19, item.ocr ? 1 : 0)
      .bind(first + 20, item.status)
      .bind(first + 21, item.progress)
      .bind(first + 22, derived.spaces)
      .bind(first + 23, item.file)
      .bind(first + 24, derived.aspect)
      .bind(first + 25, item.video);
}

// Runs work(0) .. work(count - 1), split among a few threads when count reaches min_parallel.
// An exception of any call is thrown again here once every thread has ended.
void for_each_index(size_t count, size_t min_parallel, const std::function<void(size_t)>& work,
                    size_t max_workers = WORKER_THREADS) {
  const size_t workers = count < min_parallel ? 1 : std::max<size_t>(1, std::min(max_workers, count));
  const size_t share = (count + workers - 1) / workers;
  auto range_end = [&](size_t w) { return std::min(count, w * share); };
  std::mutex failure_lock;
  std::exception_ptr failure;
  auto run_range = [&](size_t from, size_t to) noexcept {
    try {
      for (size_t i = from; i < to; ++i) work(i);
    } catch (...) {
      std::lock_guard lock(failure_lock);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  size_t w = 1;
  try {
    for (; w < workers; ++w) threads.emplace_back(run_range, range_end(w), range_end(w + 1));
  } catch (const std::system_error&) {
    // No thread to be had: this one takes the shares left over.
  }
  run_range(0, range_end(1));
  for (; w < workers; ++w) run_range(range_end(w), range_end(w + 1));
  for (auto& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
}
using IndexedStamps = std::unordered_map<std::string, FileStamp>;

constexpr const char* STAMPS_QUERY = "SELECT id, mtime, size FROM items INDEXED BY items_stamps";

// Every row's stamp, from the covering index: reading the stamps from the rows would read a page of
// every large row.
Result<IndexedStamps> read_indexed_stamps(const Library& library, size_t expected) {
  IndexedStamps indexed;
  indexed.reserve(expected);
  auto rows = library.db.prepare(STAMPS_QUERY);
  if (!rows) return make_error(rows.error());
  for (;;) {
    auto row = rows->step();
    if (!row) return make_error(row.error());
    if (!*row) break;
    indexed.emplace(rows->column_text(0), FileStamp{rows->column_int(1), rows->column_int(2)});
  }
  return indexed;
}

// The stamps of the listed files that have a row.
Result<IndexedStamps> read_listed_stamps(const Library& library, const ItemListing& listing) {
  IndexedStamps indexed;
  auto row = library.db.prepare("SELECT mtime, size FROM items WHERE id = ?1");
  if (!row) return make_error(row.error());
  for (const auto& [id, file] : listing) {
    row->bind(1, id);
    auto found = row->step();
    if (!found) return make_error(found.error());
    if (*found) indexed.emplace(id, FileStamp{row->column_int(0), row->column_int(1)});
    if (auto st = row->reset(); !st) return make_error(st.error());
  }
  return indexed;
}

// A row whose file was not listed keeps it when the file is there after all (listed since the scan).
bool item_file_exists(const std::string& root, const std::string& id) {
  auto path = item_file_path(root, id);
  if (!path) return false;  // no valid item id: no file can be its
  struct stat st {};
  return ::stat(path->c_str(), &st) == 0;
}

// A link in items/ whose target lies outside the library is not an item of this library.
bool leads_out_of_library(const std::string& root, const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  char target[PATH_MAX];
  if (!::realpath(path.c_str(), target)) return true;
  return link_leads_out_of_library(root, target, path);
}
}  // namespace

Status index_item(Library& library, std::string_view id, const ItemFile& item, const FileStamp& stamp) {
  auto del = library.db.prepare("DELETE FROM items WHERE id = ?1");
  if (!del) return make_error(del.error());
  del->bind(1, id);
  if (auto st = del->run(); !st) return st;

  auto ins = library.db.prepare(fmt::format("INSERT INTO items ({}) VALUES ({})", ROW_COLUMNS, ROW_PARAMETERS));
  if (!ins) return make_error(ins.error());
  bind_item_row(*ins, id, item, stamp, derive_columns(library, item));
  return ins->run();
}

Result<ItemListing> scan_item_files(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return make_error(os_error_text(errno));
  struct Candidate {
    std::string name;  // the file name; the stem once the path is made
    size_t stem_size;
    unsigned char type;  // as the listing reports it; DT_UNKNOWN on some file systems
    Result<FileStamp> stamp = make_error(std::string());
    std::string path;
    std::optional<std::string> unaddressable;  // why no command could address the name
  };
  std::vector<Candidate> candidates;
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (!entry) {
      if (int err = errno; err != 0) {
        ::closedir(dir);
        return make_error(os_error_text(err));
      }
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Exactly the extension "md"; ".md" alone is a name without extension.
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.substr(dot + 1) != "md") continue;
    if (!text::is_valid_utf8(name.substr(0, dot))) continue;
    candidates.push_back(Candidate{std::string(name), dot, entry->d_type});
  }

  // One stat per file is most of a rescan of an unchanged library; the kernel answers them in
  // parallel, so a large folder is split among a few threads, which also make each file's path
  // and check its name.
  std::string prefix = folder;
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  const size_t shares = candidates.size() < PARALLEL_STAT_MIN
                            ? 1
                            : std::clamp<size_t>(std::thread::hardware_concurrency(), 1, STAT_THREADS);
  const size_t share = (candidates.size() + shares - 1) / shares;
  for_each_index(
      shares, 2,
      [&](size_t s) {
        // Each thread looks names up from a folder descriptor of its own: on a shared one, every
        // lookup's count of the open file would bounce between the processors.
        const int own_fd = s == 0 ? -1 : ::openat(::dirfd(dir), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int folder_fd = own_fd >= 0 ? own_fd : ::dirfd(dir);
        for (size_t i = s * share; i < std::min(candidates.size(), (s + 1) * share); ++i) {
          Candidate& candidate = candidates[i];
          candidate.stamp = regular_file_stamp_at(folder_fd, candidate.name.c_str());
          if (!candidate.stamp) continue;
          candidate.path.reserve(prefix.size() + candidate.name.size());
          candidate.path.append(prefix).append(candidate.name);
          candidate.name.resize(candidate.stem_size);
          // A name Linux allows but no command can address ("Meeting: notes.md") would be listed
          // and then be stuck; it is left out.
          if (auto checked = item_file_path(folder, candidate.name); !checked)
            candidate.unaddressable = checked.error();
        }
        if (own_fd >= 0) ::close(own_fd);
      },
      STAT_THREADS);
  ::closedir(dir);

  const std::string library_root = (std::filesystem::path(folder) / "..").lexically_normal().string();
  ItemListing listing;
  listing.reserve(candidates.size());
  for (auto& candidate : candidates) {
    if (!candidate.stamp) {
      // Devices, FIFOs and sockets are never read; a file that vanished since the listing is no news.
      if (candidate.stamp.error() == NOT_A_REGULAR_FILE) say_skipping(prefix + candidate.name, NOT_A_REGULAR_FILE);
      continue;
    }
    if (candidate.unaddressable) {
      say_skipping(candidate.path, *candidate.unaddressable);
      continue;
    }
    if (candidate.type == DT_LNK || candidate.type == DT_UNKNOWN) {
      if (leads_out_of_library(library_root, candidate.path)) {
        say_skipping(candidate.path, LINK_LEADS_OUT);
        continue;
      }
    }
    listing.insert_or_assign(std::move(candidate.name), ListedFile{std::move(candidate.path), *candidate.stamp});
  }
  return listing;
}

namespace {

// Whether each of `count` rows, whose id and stamp row(i) gives, is a listed file with that stamp.
// Looking the ids up in the listing is mostly waiting for memory, which a few threads do side by
// side for a large index.
template <typename Row>
bool every_row_listed_unchanged(size_t count, const ItemListing& listing, const Row& row) {
  const size_t shares = count < PARALLEL_STAT_MIN ? 1 : WORKER_THREADS;
  const size_t share = (count + shares - 1) / shares;
  std::atomic<bool> all = true;
  for_each_index(shares, 2, [&](size_t s) {
    std::string id;
    for (size_t i = s * share; all && i < std::min(count, (s + 1) * share); ++i) {
      const auto [row_id, stamp] = row(i);
      id.assign(row_id);
      auto listed = listing.find(id);
      if (listed == listing.end() || listed->second.stamp != stamp) all = false;
    }
  });
  return all;
}

// Whether every row of the index is a listed file with the stamp it was indexed with, and every
// listed file has a row (the ids are unique on both sides, so as many rows as files must all be
// matched): then a sync of the whole folder has nothing to do, which most rescans find. The rows
// are read into one block, without a string of their own each.
Result<bool> index_matches_listing(const Library& library, const ItemListing& listing) {
  auto rows = library.db.prepare(STAMPS_QUERY);
  if (!rows) return make_error(rows.error());
  struct Row {
    size_t at, size;  // of the id in ids
    FileStamp stamp;
  };
  std::string ids;
  std::vector<Row> indexed;
  indexed.reserve(listing.size());
  for (;;) {
    auto row = rows->step();
    if (!row) return make_error(row.error());
    if (!*row) break;
    if (indexed.size() == listing.size()) return false;
    const auto* id = reinterpret_cast<const char*>(sqlite3_column_text(rows->raw(), 0));
    const size_t size = static_cast<size_t>(sqlite3_column_bytes(rows->raw(), 0));
    indexed.push_back(Row{ids.size(), size, FileStamp{rows->column_int(1), rows->column_int(2)}});
    ids.append(id ? id : "", size);
  }
  if (indexed.size() != listing.size()) return false;
  return every_row_listed_unchanged(indexed.size(), listing, [&](size_t i) {
    return std::pair{std::string_view(ids).substr(indexed[i].at, indexed[i].size), indexed[i].stamp};
  });
}

}  // namespace

Result<IndexStamps> read_index_stamps(const Library& library) {
  IndexStamps stamps;
  auto rows = library.db.prepare(STAMPS_QUERY);
  if (!rows) return make_error(rows.error());
  for (;;) {
    auto row = rows->step();
    if (!row) return make_error(row.error());
    if (!*row) break;
    stamps.emplace_back(rows->column_text(0), FileStamp{rows->column_int(1), rows->column_int(2)});
  }
  return stamps;
}

SyncPlan plan_index_sync(IndexStamps indexed, const ItemListing& listing) {
  // Most rescans change nothing: that is found without a map of the rows.
  if (indexed.size() == listing.size() && every_row_listed_unchanged(indexed.size(), listing, [&](size_t i) {
        return std::pair{std::string_view(indexed[i].first), indexed[i].second};
      }))
    return {};
  IndexedStamps by_id;
  by_id.reserve(indexed.size());
  SyncPlan plan;
  for (auto& [id, stamp] : indexed) {
    if (!listing.count(id))
      plan.unlisted.push_back(std::move(id));
    else
      by_id.emplace(std::move(id), stamp);
  }
  for (const auto& [id, file] : listing) {
    auto it = by_id.find(id);
    if (it == by_id.end() || it->second != file.stamp) plan.changed.emplace(id, file);
  }
  return plan;
}

Result<int64_t> drop_rows_without_files(Library& library, const std::vector<std::string>& ids) {
  std::vector<const std::string*> gone;
  for (const auto& id : ids)
    if (!item_file_exists(library.root, id)) gone.push_back(&id);
  if (gone.empty()) return int64_t{0};
  auto tx = Transaction::begin(library.db);
  if (!tx) return make_error(tx.error());
  // Many ids a statement: each statement on items flushes the full-text table's pending terms once.
  constexpr size_t IDS_PER_DELETE = 256;
  int64_t deleted = 0;
  for (size_t from = 0; from < gone.size(); from += IDS_PER_DELETE) {
    const size_t count = std::min(IDS_PER_DELETE, gone.size() - from);
    std::string sql = "DELETE FROM items WHERE id IN (";
    for (size_t i = 0; i < count; ++i) sql += fmt::format("{}?{}", i ? ", " : "", i + 1);
    sql += ")";
    auto del = library.db.prepare(sql);
    if (!del) return make_error(del.error());
    for (size_t i = 0; i < count; ++i) del->bind(static_cast<int>(i) + 1, *gone[from + i]);
    if (auto st = del->run(); !st) return make_error(st.error());
    deleted += sqlite3_changes(library.db.raw());
  }
  if (auto st = tx->commit(); !st) return make_error(st.error());
  return deleted;
}

Result<int64_t> sync_index_with_files(Library& library, const ItemListing& listing, SyncScope scope) {
  if (scope == SyncScope::whole_folder) {
    auto unchanged = index_matches_listing(library, listing);
    if (!unchanged) return make_error(unchanged.error());
    if (*unchanged) return 0;
  }
  auto stamps = scope == SyncScope::whole_folder ? read_indexed_stamps(library, listing.size())
                                                 : read_listed_stamps(library, listing);
  if (!stamps) return make_error(stamps.error());
  const IndexedStamps& indexed = *stamps;

  auto tx = Transaction::begin(library.db);
  if (!tx) return make_error(tx.error());
  // The new rows and the ids to drop are gathered in scratch tables and written to items by one
  // statement each. Written row by row, every statement on items flushes the full-text table's
  // pending terms (its triggers make SQLite open a statement savepoint, and FTS5 flushes at every
  // savepoint), which leaves one full-text segment per item and made a first sync of 10,000 items
  // about three times slower. The scratch tables live in the same transaction: a failure rolls
  // back them, the items rows and the full-text rows together.
  if (auto st = library.db.exec(fmt::format("DROP TABLE IF EXISTS temp.sync_rows; DROP TABLE IF EXISTS temp.sync_gone;"
                                            "CREATE TEMP TABLE sync_rows ({}); CREATE TEMP TABLE sync_gone (id);",
                                            ROW_COLUMNS));
      !st)
    return make_error(st.error());
  auto stage =
      library.db.prepare(fmt::format("INSERT INTO temp.sync_rows ({}) VALUES ({})", ROW_COLUMNS, ROW_PARAMETERS));
  if (!stage) return make_error(stage.error());

  size_t still_listed = 0;  // rows whose file is in the listing
  std::vector<const ItemListing::value_type*> to_read;
  for (const auto& entry : listing) {
    const auto& [id, file] = entry;
    if (auto it = indexed.find(id); it != indexed.end()) {
      ++still_listed;
      if (it->second == file.stamp) continue;
    }
    if (file.stamp.size > MAX_ITEM_FILE_BYTES) {
      say_skipping(file.path, too_big_for_an_item(file.stamp.size));
      continue;
    }
    to_read.push_back(&entry);
  }

  // Reading and parsing the files runs on worker threads a batch at a time, the next batch while
  // this thread writes the rows of the last one, in listing order. A new index takes the rows
  // straight into items, a batch per statement (each statement flushes the full-text terms once,
  // as the one statement from the scratch table does), instead of writing every row twice.
  struct Prepared {
    std::optional<std::string> failure;  // the file could not be read
    ItemFile item;
    DerivedColumns derived;
  };
  auto read_batch = [&](size_t start) {
    std::vector<Prepared> batch(std::min(READ_BATCH, to_read.size() - start));
    for_each_index(batch.size(), PARALLEL_READ_MIN, [&](size_t i) {
      const ListedFile& file = to_read[start + i]->second;
      auto text = read_item_text(library.root, file.path);
      if (!text) {
        batch[i].failure = text.error();
        return;
      }
      batch[i].item = parse_item_markdown(*text, file.stamp.mtime);
      batch[i].derived = derive_columns(library, batch[i].item);
    });
    return batch;
  };
  const bool fresh = indexed.empty();  // nothing to replace or drop among the rows looked at
  const size_t rows_per_insert = std::clamp<size_t>(
      static_cast<size_t>(sqlite3_limit(library.db.raw(), SQLITE_LIMIT_VARIABLE_NUMBER, -1)) / ROW_PARAMETER_COUNT, 1,
      READ_BATCH);
  std::optional<Stmt> full_insert;  // of rows_per_insert rows
  auto insert_rows =
      [&](const std::vector<std::pair<const ItemListing::value_type*, const Prepared*>>& rows) -> Status {
    for (size_t from = 0; from < rows.size(); from += rows_per_insert) {
      const size_t count = std::min(rows_per_insert, rows.size() - from);
      std::optional<Stmt> partial;
      Stmt* stmt = count == rows_per_insert && full_insert ? &*full_insert : nullptr;
      if (!stmt) {
        std::string sql = fmt::format("INSERT INTO items ({}) VALUES ", ROW_COLUMNS);
        for (size_t r = 0; r < count; ++r) {
          sql += r ? ", (" : "(";
          for (int p = 1; p <= ROW_PARAMETER_COUNT; ++p)
            sql += fmt::format("{}?{}", p > 1 ? ", " : "", static_cast<int>(r) * ROW_PARAMETER_COUNT + p);
          sql += ")";
        }
        auto made = library.db.prepare(sql);
        if (!made) return make_error(made.error());
        stmt = &(count == rows_per_insert ? full_insert : partial).emplace(std::move(*made));
      }
      for (size_t r = 0; r < count; ++r) {
        const auto& [entry, prepared] = rows[from + r];
        bind_item_row(*stmt, entry->first, prepared->item, entry->second.stamp, prepared->derived,
                      static_cast<int>(r) * ROW_PARAMETER_COUNT + 1);
      }
      if (auto st = stmt->run(); !st) return st;
      if (auto st = stmt->reset(); !st) return st;
    }
    return {};
  };

  int64_t reindexed = 0;
  std::future<std::vector<Prepared>> next;
  if (!to_read.empty()) next = std::async(read_batch, 0);
  for (size_t start = 0; start < to_read.size(); start += READ_BATCH) {
    std::vector<Prepared> batch = next.get();
    if (start + READ_BATCH < to_read.size()) next = std::async(read_batch, start + READ_BATCH);
    std::vector<std::pair<const ItemListing::value_type*, const Prepared*>> rows;
    for (size_t i = 0; i < batch.size(); ++i) {
      const auto& [id, file] = *to_read[start + i];
      if (batch[i].failure) {
        say_skipping(file.path, *batch[i].failure);
        continue;
      }
      forget_skipping(file.path);
      ++reindexed;
      if (fresh) {
        rows.emplace_back(to_read[start + i], &batch[i]);
        continue;
      }
      bind_item_row(*stage, id, batch[i].item, file.stamp, batch[i].derived);
      if (auto st = stage->run(); !st) return make_error(st.error());
      if (auto st = stage->reset(); !st) return make_error(st.error());
    }
    if (auto st = insert_rows(rows); !st) return make_error(st.error());
  }
  full_insert.reset();

  int64_t deleted = 0;
  auto gone = library.db.prepare("INSERT INTO temp.sync_gone (id) VALUES (?1)");
  if (!gone) return make_error(gone.error());
  // Rows whose file is not in the listing; none to look for when every row's file was listed (as
  // every row looked at is when only the listed files are).
  for (auto it = indexed.begin(); still_listed < indexed.size() && it != indexed.end(); ++it) {
    const std::string& id = it->first;
    if (listing.count(id) || item_file_exists(library.root, id)) continue;
    gone->bind(1, id);
    if (auto st = gone->run(); !st) return make_error(st.error());
    if (auto st = gone->reset(); !st) return make_error(st.error());
    ++deleted;
  }

  // Rows of changed files are replaced: the old row goes, the new one gets a new rid.
  if (reindexed > 0 && !fresh) {
    if (auto st = library.db.exec("DELETE FROM items WHERE id IN (SELECT id FROM temp.sync_rows)"); !st)
      return make_error(st.error());
    if (auto st = library.db.exec(
            fmt::format("INSERT INTO items ({0}) SELECT {0} FROM temp.sync_rows ORDER BY rowid", ROW_COLUMNS));
        !st)
      return make_error(st.error());
  }
  if (deleted > 0) {
    if (auto st = library.db.exec("DELETE FROM items WHERE id IN (SELECT id FROM temp.sync_gone)"); !st)
      return make_error(st.error());
  }
  *stage = Stmt();  // finalised, so the scratch tables can go
  *gone = Stmt();
  if (auto st = library.db.exec("DROP TABLE temp.sync_rows; DROP TABLE temp.sync_gone;"); !st)
    return make_error(st.error());

  if (auto st = tx->commit(); !st) return make_error(st.error());
  return reindexed + deleted;
}

}  // namespace pebblenook
