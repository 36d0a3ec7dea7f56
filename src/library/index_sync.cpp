#include "library/index_sync.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/files.h"
#include "core/skip_lines.h"
#include "library/asset_aspect.h"
#include "library/index_writing.h"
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
// Threads that share the rows of a large folder's rescan.
constexpr size_t WORKER_THREADS = 4;
// A sync's rows are read by as many threads as the machine has processors, up to this.
constexpr size_t READ_THREADS = 8;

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

DerivedColumns derive_columns(const std::string& root, const ItemFile& item) {
  return DerivedColumns{.url_key = make_url_key(item.url),
                        .domain = domain_of(item.url),
                        .colors = join_words(item.colors),
                        .spaces = join_words(item.spaces),
                        .words = text::count_words(item.content),
                        .aspect = asset_image_aspect(root, item.image_file)};
}
DerivedColumns derive_columns(const Library& library, const ItemFile& item) {
  return derive_columns(library.root, item);
}

constexpr int ROW_PARAMETER_COUNT = 26;

// Hands sink the value of one column of an item's index row (0 to 25, in the order of ROW_COLUMNS):
// a std::string_view, an int64_t or a double.
template <typename Sink>
void row_value(int column, std::string_view id, const ItemFile& item, const FileStamp& stamp,
               const DerivedColumns& derived, Sink&& sink) {
  using Text = std::string_view;
  switch (column) {
    case 0: return sink(id);
    case 1: return sink(stamp.mtime);
    case 2: return sink(stamp.size);
    case 3: return sink(Text(item.kind));
    case 4: return sink(Text(item.url));
    case 5: return sink(Text(derived.url_key));
    case 6: return sink(Text(derived.domain));
    case 7: return sink(Text(item.title));
    case 8: return sink(Text(item.description));
    case 9: return sink(Text(item.content));
    case 10: return sink(Text(item.note));
    case 11: return sink(Text(item.tags));
    case 12: return sink(Text(item.image_url));
    case 13: return sink(Text(item.image_file));
    case 14: return sink(Text(derived.colors));
    case 15: return sink(int64_t{item.favorite ? 1 : 0});
    case 16: return sink(derived.words);
    case 17: return sink(item.created_at);
    case 18: return sink(item.ocr ? Text(*item.ocr) : Text(""));
    case 19: return sink(int64_t{item.ocr ? 1 : 0});
    case 20: return sink(Text(item.status));
    case 21: return sink(item.progress);
    case 22: return sink(Text(derived.spaces));
    case 23: return sink(Text(item.file));
    case 24: return sink(derived.aspect);
    case 25: return sink(Text(item.video));
    default: return;
  }
}

// Binds an item's index row to ?first..?first+25 in the order of ROW_COLUMNS.
void bind_item_row(Stmt& stmt, std::string_view id, const ItemFile& item, const FileStamp& stamp,
                   const DerivedColumns& derived, int first = 1) {
  for (int column = 0; column < ROW_PARAMETER_COUNT; ++column)
    row_value(column, id, item, stamp, derived, [&](auto value) { stmt.bind(first + column, value); });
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
constexpr const char* STAMPS_AFTER_QUERY =
    "SELECT id, mtime, size FROM items INDEXED BY items_stamps WHERE id > ?1 ORDER BY id";
constexpr const char* ROW_STAMP_QUERY = "SELECT mtime, size FROM items WHERE id = ?1";
constexpr const char* DELETE_ROW = "DELETE FROM items WHERE id = ?1";
// Many rows in one statement (each statement on items flushes the full-text table's pending terms
// once), the ids given as one JSON array so that the text is the same whatever their number.
constexpr const char* DELETE_ROWS_OF_IDS = "DELETE FROM items WHERE id IN (SELECT value FROM json_each(?1))";

template <typename Ids, typename Id>
std::string json_array_of(const Ids& ids, Id&& id_of) {
  nlohmann::json array = nlohmann::json::array();
  for (const auto& id : ids) array.push_back(std::string(id_of(id)));
  return array.dump();
}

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
  static const std::string insert = fmt::format("INSERT INTO items ({}) VALUES ({})", ROW_COLUMNS, ROW_PARAMETERS);
  // The old row goes and the new one comes together: never a moment without the item's row, and
  // one write of the log, not two. Inside a caller's transaction (a job's hold indexes many items
  // in one) the savepoint is what keeps the old row when the new one is refused: the transaction
  // goes on and commits the other items.
  auto together = Savepoint::begin(library.db, "index_item");
  if (!together) return make_error(together.error());
  auto del = library.db.prepare_kept(DELETE_ROW);
  if (!del) return make_error(del.error());
  del->bind(1, id);
  if (auto st = del->run(); !st) return st;

  auto ins = library.db.prepare_kept(insert);
  if (!ins) return make_error(ins.error());
  bind_item_row(*ins, id, item, stamp, derive_columns(library, item));
  if (auto st = ins->run(); !st) return st;
  return together->release();
}

Result<ItemListing> scan_item_files(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return make_error(os_error_text(errno));
  struct Candidate {
    std::string name;  // the file name; the stem once the path is made
    size_t stem_size;
    unsigned char type;  // as the listing reports it; DT_UNKNOWN on some file systems
    Result<FileStamp> stamp = make_error(std::string());
    std::string path{};
    std::optional<std::string> unaddressable{};  // why no command could address the name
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

// An item file read and parsed for its index row.
struct PreparedRow {
  std::optional<std::string> failure;  // the file could not be read
  std::exception_ptr thrown;           // reading it threw
  ItemFile item;
  DerivedColumns derived;
};

// Where the one statement of a sync takes its rows from ("FROM index_row_feed(?1)", below).
class RowSource {
 public:
  virtual ~RowSource() = default;
  // Moves to the next row; false after the last. May throw what reading a file threw.
  virtual bool advance() = 0;
  virtual std::string_view id() const = 0;
  virtual const FileStamp& stamp() const = 0;
  virtual const ItemFile& item() const = 0;
  virtual const DerivedColumns& derived() const = 0;

  bool taken = false;  // a statement has begun to read the rows (they can be read once)
};

// Rows read before the statement.
class ReadRows final : public RowSource {
 public:
  explicit ReadRows(std::vector<const ReadItemFile*> rows) : rows_(std::move(rows)) {}
  bool advance() override {
    if (started_ && at_ < rows_.size()) ++at_;
    started_ = true;
    return at_ < rows_.size();
  }
  std::string_view id() const override { return rows_[at_]->id; }
  const FileStamp& stamp() const override { return rows_[at_]->file.stamp; }
  const ItemFile& item() const override { return rows_[at_]->item; }
  const DerivedColumns& derived() const override { return rows_[at_]->derived; }

 private:
  std::vector<const ReadItemFile*> rows_;
  size_t at_ = 0;
  bool started_ = false;
};

// The rows of a list of item files, in the list's order, for one statement to take one at a time.
// Reading and parsing runs on a few worker threads, each taking the next run of files not yet
// taken, up to READ_AHEAD files ahead of the statement: a sync's one statement takes every row
// before it writes any (SQLite gathers the rows of an INSERT ... SELECT first when the table has
// triggers), so how fast the files are read is how soon the writing starts. Threads hand work on
// a run of files at a time: waking a thread per file cost more than reading the file. A file that
// cannot be read is said and passed over.
class RowFeed final : public RowSource {
 public:
  using Entry = const ItemListing::value_type*;
  RowFeed(const Library& library, const std::vector<Entry>& files)
      : library_(library),
        files_(files),
        runs_((files.size() + RUN - 1) / RUN),
        slots_(std::min(RUNS_AHEAD, runs_) * RUN),
        ready_(std::min(RUNS_AHEAD, runs_)) {}
  RowFeed(const RowFeed&) = delete;
  RowFeed& operator=(const RowFeed&) = delete;
  ~RowFeed() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    room_.notify_all();
    for (auto& worker : workers_) worker.join();
  }

  // Moves to the next file that could be read; false after the last. Throws what reading threw.
  bool advance() override {
    if (!started_) start();
    for (; next_ < files_.size(); ++next_) {
      if (next_ % RUN == 0) wait_for_run(next_ / RUN);
      at_ = next_;
      const PreparedRow& prepared = row();
      if (prepared.thrown) std::rethrow_exception(prepared.thrown);
      const ListedFile& file = entry().second;
      if (prepared.failure) {
        say_skipping(file.path, *prepared.failure);
        continue;
      }
      forget_skipping(file.path);
      ++next_;
      ++rows_;
      return true;
    }
    return false;
  }
  const ItemListing::value_type& entry() const { return *files_[at_]; }
  const PreparedRow& row() const { return slots_[at_ % slots_.size()]; }
  std::string_view id() const override { return entry().first; }
  const FileStamp& stamp() const override { return entry().second.stamp; }
  const ItemFile& item() const override { return row().item; }
  const DerivedColumns& derived() const override { return row().derived; }
  // The rows handed out so far.
  int64_t rows() const { return rows_; }

 private:
  // Files a worker takes at once, and the runs read ahead of the statement. The run before the
  // one the statement is at stays as it is: the statement may still use the values of the row it
  // just left.
  static constexpr size_t RUN = 32;
  static constexpr size_t RUNS_AHEAD = 32;
  static constexpr size_t RUNS_PER_READER = 2;  // fewer runs than this a thread are read by fewer threads

  void start() {
    started_ = true;
    if (runs_ < 2) return;  // a few files are read here, as the statement asks for them
    const size_t threads = std::clamp<size_t>(runs_ / RUNS_PER_READER, 1,
                                              std::clamp<size_t>(std::thread::hardware_concurrency(), 1, READ_THREADS));
    try {
      for (size_t t = 0; t < threads; ++t) workers_.emplace_back([this] { read_runs(); });
    } catch (const std::system_error&) {
      // No thread to be had: the ones started read everything, or this thread reads as it goes.
    }
  }

  // The statement moves on to run k: it waits for a worker to have read it (or reads it itself
  // when there are no workers), and lets the workers take the run that replaces k - 1's slots.
  void wait_for_run(size_t k) {
    std::unique_lock lock(mu_);
    at_run_ = k;
    if (workers_waiting_ > 0) room_.notify_all();
    if (workers_.empty()) {
      lock.unlock();
      read_run(k);
      return;
    }
    waiting_for_ = k;
    filled_.wait(lock, [&] { return ready_[k % ready_.size()] == k + 1; });
    waiting_for_ = SIZE_MAX;
  }

  void read_runs() {
    for (;;) {
      size_t k;
      {
        std::unique_lock lock(mu_);
        ++workers_waiting_;
        room_.wait(lock, [&] { return stopping_ || taken_ == runs_ || taken_ + 1 < at_run_ + ready_.size(); });
        --workers_waiting_;
        if (stopping_ || taken_ == runs_) return;
        k = taken_++;
      }
      read_run(k);
      bool wanted;
      {
        std::lock_guard lock(mu_);
        ready_[k % ready_.size()] = k + 1;
        wanted = waiting_for_ == k;
      }
      if (wanted) filled_.notify_one();
    }
  }

  void read_run(size_t k) {
    for (size_t i = k * RUN; i < std::min(files_.size(), (k + 1) * RUN); ++i) {
      PreparedRow& slot = slots_[i % slots_.size()];
      slot = PreparedRow();
      try {
        const ListedFile& file = files_[i]->second;
        auto text = read_item_text(library_.root, file.path);
        if (!text) {
          slot.failure = text.error();
          continue;
        }
        slot.item = parse_item_markdown(*text, file.stamp.mtime);
        slot.derived = derive_columns(library_, slot.item);
      } catch (...) {
        slot.thrown = std::current_exception();
      }
    }
  }

  const Library& library_;
  const std::vector<Entry>& files_;
  const size_t runs_;
  std::vector<PreparedRow> slots_;  // file i in slot i % size
  std::mutex mu_;
  std::condition_variable room_, filled_;
  std::vector<size_t> ready_;  // per run slot: 1 + the run read into it, 0 before any
  size_t taken_ = 0;           // runs taken by a worker
  size_t at_run_ = 0;          // the run the statement is at
  size_t waiting_for_ = SIZE_MAX;
  size_t workers_waiting_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
  bool started_ = false;
  size_t next_ = 0, at_ = 0;
  int64_t rows_ = 0;
};

// A table-valued function over a RowFeed passed as a pointer: "FROM index_row_feed(?1)", with the
// columns of ROW_COLUMNS. One INSERT ... SELECT from it writes every row of a sync: each statement
// on items flushes the full-text table's pending terms once (see sync_index_with_files), so a
// statement per row or per batch left more, smaller full-text segments to merge.
constexpr const char* ROW_FEED_NAME = "index_row_feed";
constexpr const char* ROW_FEED_POINTER = "pebblenook-index-row-feed";
constexpr int ROW_FEED_COLUMN = ROW_PARAMETER_COUNT;  // the hidden column the feed is passed in

struct RowFeedCursor : sqlite3_vtab_cursor {
  RowSource* feed = nullptr;
  bool eof = true;
  sqlite3_int64 rowid = 0;
};

int row_feed_connect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** out, char**) {
  const std::string columns = fmt::format("CREATE TABLE x({}, feed HIDDEN)", ROW_COLUMNS);
  if (int rc = sqlite3_declare_vtab(db, columns.c_str()); rc != SQLITE_OK) return rc;
  (void)sqlite3_vtab_config(db, SQLITE_VTAB_DIRECTONLY);
  auto* table = static_cast<sqlite3_vtab*>(sqlite3_malloc(sizeof(sqlite3_vtab)));
  if (!table) return SQLITE_NOMEM;
  *table = {};
  *out = table;
  return SQLITE_OK;
}

int row_feed_disconnect(sqlite3_vtab* table) {
  sqlite3_free(table);
  return SQLITE_OK;
}

int row_feed_best_index(sqlite3_vtab*, sqlite3_index_info* info) {
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& constraint = info->aConstraint[i];
    if (constraint.iColumn == ROW_FEED_COLUMN && constraint.op == SQLITE_INDEX_CONSTRAINT_EQ && constraint.usable) {
      info->aConstraintUsage[i].argvIndex = 1;
      info->aConstraintUsage[i].omit = 1;
      info->estimatedCost = 1;
      return SQLITE_OK;
    }
  }
  return SQLITE_CONSTRAINT;  // without its feed there is nothing to read
}

int row_feed_open(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
  auto* cursor = new (std::nothrow) RowFeedCursor();
  if (!cursor) return SQLITE_NOMEM;
  *out = cursor;
  return SQLITE_OK;
}

int row_feed_close(sqlite3_vtab_cursor* cursor) {
  delete static_cast<RowFeedCursor*>(cursor);
  return SQLITE_OK;
}

int row_feed_fail(sqlite3_vtab_cursor* cursor, const char* message) {
  sqlite3_free(cursor->pVtab->zErrMsg);
  cursor->pVtab->zErrMsg = sqlite3_mprintf("%s", message);
  return SQLITE_ERROR;
}

int row_feed_step(RowFeedCursor* cursor) {
  try {
    cursor->eof = !cursor->feed->advance();
    ++cursor->rowid;
    return SQLITE_OK;
  } catch (const std::exception& e) {
    return row_feed_fail(cursor, e.what());
  } catch (...) {
    return row_feed_fail(cursor, "reading the item files failed");
  }
}

int row_feed_filter(sqlite3_vtab_cursor* base, int, const char*, int argc, sqlite3_value** argv) {
  auto* cursor = static_cast<RowFeedCursor*>(base);
  cursor->feed = argc > 0 ? static_cast<RowSource*>(sqlite3_value_pointer(argv[0], ROW_FEED_POINTER)) : nullptr;
  cursor->eof = true;
  if (!cursor->feed) return SQLITE_OK;
  if (cursor->feed->taken) return row_feed_fail(cursor, "the rows were read already");
  cursor->feed->taken = true;
  return row_feed_step(cursor);
}

int row_feed_next(sqlite3_vtab_cursor* cursor) { return row_feed_step(static_cast<RowFeedCursor*>(cursor)); }

int row_feed_eof(sqlite3_vtab_cursor* cursor) { return static_cast<RowFeedCursor*>(cursor)->eof; }

int row_feed_rowid(sqlite3_vtab_cursor* cursor, sqlite3_int64* rowid) {
  *rowid = static_cast<RowFeedCursor*>(cursor)->rowid;
  return SQLITE_OK;
}

int row_feed_column(sqlite3_vtab_cursor* base, sqlite3_context* context, int column) {
  const RowSource& feed = *static_cast<RowFeedCursor*>(base)->feed;
  // The texts are not copied: the feed keeps them until the statement is well past this row.
  row_value(column, feed.id(), feed.item(), feed.stamp(), feed.derived(), [&](auto value) {
    using Value = decltype(value);
    if constexpr (std::is_same_v<Value, std::string_view>)
      sqlite3_result_text64(context, value.data() ? value.data() : "", value.size(), SQLITE_STATIC, SQLITE_UTF8);
    else if constexpr (std::is_same_v<Value, double>)
      sqlite3_result_double(context, value);
    else
      sqlite3_result_int64(context, value);
  });
  return SQLITE_OK;
}

const sqlite3_module& row_feed_module() {
  static const sqlite3_module module = [] {
    sqlite3_module m{};
    m.iVersion = 0;
    m.xCreate = nullptr;  // eponymous only: "FROM index_row_feed(?1)" needs no CREATE VIRTUAL TABLE
    m.xConnect = row_feed_connect;
    m.xBestIndex = row_feed_best_index;
    m.xDisconnect = row_feed_disconnect;
    m.xOpen = row_feed_open;
    m.xClose = row_feed_close;
    m.xFilter = row_feed_filter;
    m.xNext = row_feed_next;
    m.xEof = row_feed_eof;
    m.xColumn = row_feed_column;
    m.xRowid = row_feed_rowid;
    return m;
  }();
  return module;
}

}  // namespace

Status register_index_row_feed(const Db& db) {
  if (sqlite3_create_module_v2(db.raw(), ROW_FEED_NAME, &row_feed_module(), nullptr, nullptr) != SQLITE_OK)
    return make_error(db.error_message());
  return {};
}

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
  auto del = library.db.prepare(DELETE_ROWS_OF_IDS);
  if (!del) return make_error(del.error());
  del->bind(1, json_array_of(gone, [](const std::string* id) -> const std::string& { return *id; }));
  if (auto st = del->run(); !st) return make_error(st.error());
  const int64_t deleted = sqlite3_changes(library.db.raw());
  if (auto st = tx->commit(); !st) return make_error(st.error());
  return deleted;
}

Result<int64_t> sync_index_with_files(Library& library, const ItemListing& listing) {
  auto unchanged = index_matches_listing(library, listing);
  if (!unchanged) return make_error(unchanged.error());
  if (*unchanged) return 0;
  auto stamps = read_indexed_stamps(library, listing.size());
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

  // A new index takes the rows straight into items; one that holds rows stages them, to replace
  // the old rows below. Either way one statement takes every row from the files as they are read.
  const bool fresh = indexed.empty();  // nothing to replace or drop among the rows looked at
  int64_t reindexed = 0;
  if (!to_read.empty()) {
    RowFeed feed(library, to_read);
    auto insert = library.db.prepare(fmt::format("INSERT INTO {0} ({1}) SELECT {1} FROM {2}(?1)",
                                                 fresh ? "items" : "temp.sync_rows", ROW_COLUMNS, ROW_FEED_NAME));
    if (!insert) return make_error(insert.error());
    sqlite3_bind_pointer(insert->raw(), 1, static_cast<RowSource*>(&feed), ROW_FEED_POINTER, nullptr);
    auto inserted = insert->run();
    *insert = Stmt();  // done with the feed before it goes
    if (!inserted) return make_error(inserted.error());
    reindexed = feed.rows();
  }

  int64_t deleted = 0;
  auto gone = library.db.prepare("INSERT INTO temp.sync_gone (id) VALUES (?1)");
  if (!gone) return make_error(gone.error());
  // Rows whose file is not in the listing; none to look for when every row's file was listed.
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
  *gone = Stmt();  // finalised, so the scratch tables can go
  if (auto st = library.db.exec("DROP TABLE temp.sync_rows; DROP TABLE temp.sync_gone;"); !st)
    return make_error(st.error());

  if (auto st = tx->commit(); !st) return make_error(st.error());
  return reindexed + deleted;
}

Result<bool> read_index_stamps_after(const Library& library, const std::string& after,
                                     std::chrono::steady_clock::time_point until, IndexStamps& out) {
  auto rows = library.db.prepare_kept(STAMPS_AFTER_QUERY);
  if (!rows) return make_error(rows.error());
  rows->bind(1, after);
  for (size_t n = 1;; ++n) {
    auto row = rows->step();
    if (!row) return make_error(row.error());
    if (!*row) return true;
    out.emplace_back(rows->column_text(0), FileStamp{rows->column_int(1), rows->column_int(2)});
    if (n % 256 == 0 && std::chrono::steady_clock::now() >= until) return false;
  }
}

namespace {
// Reads one listed file for its row; the failure is kept for the writing to say.
void read_one(const std::string& root, ReadItemFile& file) {
  file.failure.reset();
  auto text = read_item_text(root, file.file.path);
  if (!text) {
    file.failure = text.error();
    return;
  }
  file.item = parse_item_markdown(*text, file.file.stamp.mtime);
  file.derived = derive_columns(root, file.item);
  const ItemFile& item = file.item;
  file.text_bytes = item.title.size() + item.description.size() + item.content.size() + item.note.size() +
                    item.tags.size() + item.url.size() + (item.ocr ? item.ocr->size() : 0) + 256;
}
}  // namespace

std::vector<ReadItemFile> read_item_files(const std::string& root,
                                          std::vector<std::pair<std::string, ListedFile>> files) {
  std::vector<ReadItemFile> read(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    read[i].id = std::move(files[i].first);
    read[i].file = std::move(files[i].second);
  }
  const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, READ_THREADS);
  for_each_index(
      read.size(), 64,
      [&](size_t i) {
        try {
          read_one(root, read[i]);
        } catch (const std::exception& e) {
          read[i].failure = e.what();
        }
      },
      threads);
  return read;
}

Result<int64_t> write_read_item_files(Library& library, std::span<ReadItemFile> files) {
  auto tx = Transaction::begin(library.db);
  if (!tx) return make_error(tx.error());
  auto stamp_of_row = library.db.prepare_kept(ROW_STAMP_QUERY);
  if (!stamp_of_row) return make_error(stamp_of_row.error());
  std::vector<const ReadItemFile*> rows;
  rows.reserve(files.size());
  std::vector<const std::string*> replaced;  // ids whose rows the new ones replace
  for (ReadItemFile& file : files) {
    stamp_of_row->bind(1, file.id);
    auto found = stamp_of_row->step();
    if (!found) return make_error(found.error());
    const bool has_row = *found;
    FileStamp indexed{};
    if (has_row) indexed = FileStamp{stamp_of_row->column_int(0), stamp_of_row->column_int(1)};
    if (auto st = stamp_of_row->reset(); !st) return make_error(st.error());
    // The file as it is now: what the lock's other holders wrote since it was read counts.
    auto now = file_stamp(file.file.path);
    if (!now) continue;  // gone since the listing: the next sync drops its row
    if (has_row && indexed == *now) continue;
    if (*now != file.file.stamp) {
      file.file.stamp = *now;
      read_one(library.root, file);
    }
    if (file.failure) {
      say_skipping(file.file.path, *file.failure);
      continue;
    }
    forget_skipping(file.file.path);
    if (has_row) replaced.push_back(&file.id);
    rows.push_back(&file);
  }
  if (rows.empty()) {
    if (auto st = tx->commit(); !st) return make_error(st.error());
    return int64_t{0};
  }
  const int64_t written = static_cast<int64_t>(rows.size());
  // The old rows of changed files go first; the new rows get new rids. Then one statement takes
  // every row.
  if (!replaced.empty()) {
    auto del = library.db.prepare_kept(DELETE_ROWS_OF_IDS);
    if (!del) return make_error(del.error());
    del->bind(1, json_array_of(replaced, [](const std::string* id) -> const std::string& { return *id; }));
    if (auto st = del->run(); !st) return make_error(st.error());
  }
  ReadRows source(std::move(rows));
  {
    static const std::string into_items =
        fmt::format("INSERT INTO items ({0}) SELECT {0} FROM {1}(?1)", ROW_COLUMNS, ROW_FEED_NAME);
    auto insert = library.db.prepare_kept(into_items);
    if (!insert) return make_error(insert.error());
    sqlite3_bind_pointer(insert->raw(), 1, static_cast<RowSource*>(&source), ROW_FEED_POINTER, nullptr);
    if (auto st = insert->run(); !st) return make_error(st.error());
  }
  if (auto st = tx->commit(); !st) return make_error(st.error());
  return written;
}

namespace {
// The full-text table's settings while merges are deferred, and its defaults (FTS5's own).
constexpr int64_t DEFERRED_AUTOMERGE = 16, DEFERRED_CRISISMERGE = 64;
// Outside a sync the table merges nothing by itself in a commit (with its own settings, a commit of
// one row merged a whole level of segments in it: over half a second at 100,000 items); the merges
// are done by merge_full_text in holds of their own. A level that reaches 64 segments is still
// merged at once, which those merges keep from happening.
constexpr int64_t EVERYDAY_AUTOMERGE = 0, EVERYDAY_CRISISMERGE = 64;
constexpr const char* SET_AUTOMERGE = "INSERT INTO items_fts(items_fts, rank) VALUES ('automerge', ?1)";
constexpr const char* SET_CRISISMERGE = "INSERT INTO items_fts(items_fts, rank) VALUES ('crisismerge', ?1)";
constexpr const char* MERGE_PAGES = "INSERT INTO items_fts(items_fts, rank) VALUES ('merge', ?1)";
constexpr const char* AUTOMERGE_SETTING = "SELECT v FROM items_fts_config WHERE k = 'automerge'";

// The table's automerge setting; nullopt while it has its own (no row).
Result<std::optional<int64_t>> automerge_setting(const Library& library) {
  auto setting = library.db.prepare_kept(AUTOMERGE_SETTING);
  if (!setting) return make_error(setting.error());
  auto row = setting->step();
  if (!row) return make_error(row.error());
  if (!*row) return std::optional<int64_t>();
  return std::optional<int64_t>(setting->column_int(0));
}

Status set_merges(Library& library, int64_t automerge, int64_t crisismerge) {
  auto tx = Transaction::begin(library.db);
  if (!tx) return make_error(tx.error());
  for (auto [sql, value] : {std::pair{SET_AUTOMERGE, automerge}, std::pair{SET_CRISISMERGE, crisismerge}}) {
    auto set = library.db.prepare_kept(sql);
    if (!set) return make_error(set.error());
    set->bind(1, value);
    if (auto st = set->run(); !st) return st;
  }
  return tx->commit();
}
}  // namespace

Status defer_full_text_merges(Library& library) {
  return set_merges(library, DEFERRED_AUTOMERGE, DEFERRED_CRISISMERGE);
}

Result<bool> full_text_merges_deferred(const Library& library) {
  auto automerge = automerge_setting(library);
  if (!automerge) return make_error(automerge.error());
  return *automerge == DEFERRED_AUTOMERGE;
}

Result<bool> merge_full_text(Library& library, int64_t pages) {
  auto merge = library.db.prepare_kept(MERGE_PAGES);
  if (!merge) return make_error(merge.error());
  merge->bind(1, std::max<int64_t>(1, pages));
  const int64_t before = sqlite3_total_changes64(library.db.raw());
  if (auto st = merge->run(); !st) return make_error(st.error());
  // A merge that found nothing to do changes one row at most (FTS5's own measure).
  return sqlite3_total_changes64(library.db.raw()) - before >= 2;
}

Status end_deferred_merges(Library& library) {
  auto automerge = automerge_setting(library);
  if (!automerge) return make_error(automerge.error());
  if (*automerge == EVERYDAY_AUTOMERGE) return {};
  return set_merges(library, EVERYDAY_AUTOMERGE, EVERYDAY_CRISISMERGE);
}

}  // namespace pebblenook
