#include "search/fts_rank.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <queue>

#include "library/library.h"

namespace pebblenook {

struct ChangedRows {
  std::mutex mu;
  std::unordered_set<int64_t> rows;
  uint64_t changes = 0;  // every change noted so far
};

namespace {

constexpr int64_t LOAD_CHUNK = 8192;

constexpr const char* TRIGGERS =
    // FTS5 keeps each row's length per column in its docsize table; these see every change of
    // it, whatever statement of the connection made it ('delete-all' and 'rebuild' included).
    "CREATE TEMP TRIGGER IF NOT EXISTS pebblenook_docsize_insert AFTER INSERT ON main.items_fts_docsize BEGIN "
    "SELECT pebblenook_docsize_changed(new.id); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS pebblenook_docsize_delete AFTER DELETE ON main.items_fts_docsize BEGIN "
    "SELECT pebblenook_docsize_changed(old.id); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS pebblenook_docsize_update AFTER UPDATE ON main.items_fts_docsize BEGIN "
    "SELECT pebblenook_docsize_changed(old.id), pebblenook_docsize_changed(new.id); END;";

void changed_sql(sqlite3_context* ctx, int, sqlite3_value** argv) noexcept {
  auto* changed = static_cast<std::shared_ptr<ChangedRows>*>(sqlite3_user_data(ctx));
  try {
    std::lock_guard lock((*changed)->mu);
    (*changed)->rows.insert(sqlite3_value_int64(argv[0]));
    ++(*changed)->changes;
    sqlite3_result_null(ctx);
  } catch (...) {
    sqlite3_result_error_nomem(ctx);
  }
}

void free_changed(void* p) noexcept { delete static_cast<std::shared_ptr<ChangedRows>*>(p); }
void free_owner(void* p) noexcept { delete static_cast<std::shared_ptr<DocLengths>*>(p); }

// The sum of a size record's varints (one per column), or -1 when it does not read as one.
int64_t decode_total(const unsigned char* p, int n) {
  int64_t total = 0;
  int off = 0;
  while (off < n) {
    uint64_t v = 0;
    int i = 0;
    for (; i < 9 && off < n; ++i) {
      unsigned char c = p[off++];
      if (i == 8) {
        v = (v << 8) | c;
        break;
      }
      v = (v << 7) | (c & 0x7f);
      if (!(c & 0x80)) break;
    }
    total += static_cast<int64_t>(static_cast<uint32_t>(v));  // FTS5 reads each as a 32-bit int
  }
  return total;
}

int64_t data_version(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  int64_t version = -2;
  if (sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW)
    version = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  return version;
}

}  // namespace

struct DocLengths::Lengths {
  std::vector<int32_t> dense;                   // by row id; -1 for none
  std::unordered_map<int64_t, int64_t> sparse;  // row ids too large for dense

  static constexpr int64_t DENSE_LIMIT = 1 << 24;
  void put(int64_t rowid, int64_t length) {
    if (rowid >= 0 && rowid < DENSE_LIMIT && length <= INT32_MAX) {
      if (static_cast<size_t>(rowid) >= dense.size()) dense.resize(static_cast<size_t>(rowid) + 1, -1);
      dense[static_cast<size_t>(rowid)] = static_cast<int32_t>(length);
      sparse.erase(rowid);
    } else {
      if (rowid >= 0 && static_cast<size_t>(rowid) < dense.size()) dense[static_cast<size_t>(rowid)] = -1;
      sparse[rowid] = length;
    }
  }
  void remove(int64_t rowid) {
    if (rowid >= 0 && static_cast<size_t>(rowid) < dense.size()) dense[static_cast<size_t>(rowid)] = -1;
    sparse.erase(rowid);
  }
  int64_t get(int64_t rowid) const {
    if (rowid >= 0 && static_cast<size_t>(rowid) < dense.size() && dense[static_cast<size_t>(rowid)] >= 0)
      return dense[static_cast<size_t>(rowid)];
    auto found = sparse.find(rowid);
    return found == sparse.end() ? -1 : found->second;
  }
};

namespace {

Result<std::unique_ptr<DocLengths::Lengths>> load_lengths(sqlite3* conn, const std::atomic<bool>& stop) {
  Db db(conn);
  auto busy = [&] { return (sqlite3_errcode(conn) & 0xff) == SQLITE_BUSY; };
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
  const char* sql = "SELECT id, sz FROM items_fts_docsize WHERE id > ?1 ORDER BY id LIMIT ?2";
  auto stmt = db.prepare(sql);
  while (!stmt && busy() && !stop) {
    pause();
    stmt = db.prepare(sql);
  }
  if (!stmt) return Error{stmt.error()};
  auto lengths = std::make_unique<DocLengths::Lengths>();
  int64_t after = INT64_MIN;
  for (;;) {
    stmt->bind(1, after).bind(2, LOAD_CHUNK);
    int64_t read = 0;
    bool was_busy = false;
    for (;;) {
      if (stop) return make_error("stopped");
      auto row = stmt->step();
      if (!row) {
        if (!busy()) return Error{row.error()};
        was_busy = true;
        break;
      }
      if (!*row) break;
      after = stmt->column_int(0);
      const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(stmt->raw(), 1));
      lengths->put(after, decode_total(blob, sqlite3_column_bytes(stmt->raw(), 1)));
      ++read;
    }
    stmt->reset();
    if (was_busy) {
      pause();
      continue;
    }
    if (read < LOAD_CHUNK) return lengths;
  }
}

// FTS5's bm25 with the default weights, as fts5_aux.c computes it: the same per-query values and
// the same expression, term by term. Only the row's length comes from memory when it can.
double bm25_idf(sqlite3_int64 rows, int64_t hits) {
  double idf = std::log((rows - hits + 0.5) / (hits + 0.5));
  return idf <= 0.0 ? 1e-6 : idf;
}

// One phrase's share of a row's score, before its idf: freq instances in a row of D tokens. Both
// rankings below multiply it by the idf and add the products up phrase by phrase, so their sums
// round alike.
__attribute__((optimize("fp-contract=off"))) inline double bm25_share(double freq, double D, double avgdl) {
  const double k1 = 1.2, b = 0.75;
  return (freq * (k1 + 1.0)) / (freq + k1 * (1 - b + b * D / avgdl));
}

struct QueryData {
  double avgdl = 0;
  std::vector<double> idf, freq;
  bool cached = false;
};

int count_row(const Fts5ExtensionApi*, Fts5Context*, void* user) {
  ++*static_cast<int64_t*>(user);
  return SQLITE_OK;
}

void free_query(void* p) { delete static_cast<QueryData*>(p); }

__attribute__((optimize("fp-contract=off"))) void bm25_cached(const Fts5ExtensionApi* api, Fts5Context* fts,
                                                              sqlite3_context* ctx, int, sqlite3_value**) {
  auto* lengths = static_cast<std::shared_ptr<DocLengths>*>(api->xUserData(fts))->get();
  auto* data = static_cast<QueryData*>(api->xGetAuxdata(fts, 0));
  int rc = SQLITE_OK;
  if (!data) {
    data = new (std::nothrow) QueryData;
    if (!data) {
      sqlite3_result_error_nomem(ctx);
      return;
    }
    const int phrases = api->xPhraseCount(fts);
    data->idf.resize(static_cast<size_t>(phrases));
    data->freq.resize(static_cast<size_t>(phrases));
    sqlite3_int64 rows = 0, tokens = 0;
    rc = api->xRowCount(fts, &rows);
    if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
    if (rc == SQLITE_OK) data->avgdl = static_cast<double>(tokens) / static_cast<double>(rows);
    for (int i = 0; rc == SQLITE_OK && i < phrases; ++i) {
      int64_t hits = 0;
      rc = api->xQueryPhrase(fts, i, &hits, count_row);
      if (rc == SQLITE_OK) data->idf[static_cast<size_t>(i)] = bm25_idf(rows, hits);
    }
    if (rc == SQLITE_OK)
      rc = api->xSetAuxdata(fts, data, free_query);
    else
      free_query(data);
    if (rc != SQLITE_OK) {
      sqlite3_result_error_code(ctx, rc);
      return;
    }
    data->cached = lengths->ready_for_query(sqlite3_context_db_handle(ctx));
  }

  // Each phrase's instances in the row, counted phrase by phrase: the same instances xInst lists,
  // without merging every phrase's positions into one ordered list first.
  for (size_t i = 0; rc == SQLITE_OK && i < data->freq.size(); ++i) {
    Fts5PhraseIter it;
    int column = 0, offset = 0, instances = 0;
    rc = api->xPhraseFirst(fts, static_cast<int>(i), &it, &column, &offset);
    for (; rc == SQLITE_OK && column >= 0; api->xPhraseNext(fts, &it, &column, &offset)) ++instances;
    data->freq[i] = static_cast<double>(instances);
  }
  double D = 0.0;
  if (rc == SQLITE_OK) {
    int64_t length = data->cached ? lengths->length(api->xRowid(fts)) : -1;
    lengths->count(length >= 0);
    if (length < 0) {
      int tokens = 0;
      rc = api->xColumnSize(fts, -1, &tokens);
      length = tokens;
    }
    D = static_cast<double>(static_cast<int>(length));
  }
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(ctx, rc);
    return;
  }
  double score = 0.0;
  for (size_t i = 0; i < data->idf.size(); ++i) score += data->idf[i] * bm25_share(data->freq[i], D, data->avgdl);
  sqlite3_result_double(ctx, -1.0 * score);
}

// bm25_top(items_fts, request) ranks the rows matching any of a list of phrases, as
// bm25_cached would rank them, from one call on the first row of the match. FTS5 hands each
// phrase's rows in turn (xQueryPhrase, the walk bm25 makes anyway to count them for the idf).
//
// Not every phrase needs its walk (the MaxScore idea). A phrase adds at most idf * (k1 + 1) to a
// row's score; a phrase in more than half of the rows has its idf clamped to 1e-6. Once the
// phrases walked so far give `limit` rows a score that the phrases left could not add up to, a row
// found by none of the walked phrases cannot reach the page, and neither can a row whose walked
// score plus that bound stays below it. Each row that can is known to score within [walked score,
// walked score + bound]; where these ranges decide the order of the page, nothing more is read.
// Rows whose ranges overlap are scored exactly: the phrases left are read for them by row id
// (bm25_shares), and the shares summed phrase by phrase in the match's order, so that the sums
// round exactly as bm25_cached's and equal scores fall to the row id. A phrase whose row count is
// not known yet is walked (its idf needs the count), to half of the rows at first.
constexpr const char* TOP_REQUEST = "pebblenook_top_request";
constexpr const char* SHARES_REQUEST = "pebblenook_shares_request";
constexpr double K1_PLUS_1 = 1.2 + 1.0;
// Relative slack on both sides of each comparison with a bound: far above the rounding of a sum
// of ten products (a wider one would only score more rows exactly).
constexpr double SLACK = 1e-9;
// Rows to read by row id before walking one more phrase costs less: each read looks every phrase
// left up in every segment of the index.
constexpr size_t READ_ROWS = 16;

using Shares = std::vector<std::pair<int64_t, double>>;  // (row id, share), in row id order
// A phrase's row count, when a walk ended at half of the rows.
constexpr int64_t AT_LEAST_HALF = -2;

// A row that can reach the page, with bounds of its score.
struct Candidate {
  int64_t rowid = 0;
  double low = 0, high = 0;
};

// The rows that can reach the page, best first, in runs: every row of a run scores above every
// row of the next runs; within a run of two or more the order is left open.
struct PagePlan {
  bool ready = false;  // false: a row not seen yet might still reach the page
  std::vector<Candidate> rows;
  std::vector<size_t> run_ends;
  size_t open = 0;  // rows in open runs
};

struct TopRequest {
  int64_t limit = 0;
  std::optional<int64_t> excluded;
  std::vector<int64_t> known_rows;            // per phrase: its row count when known, AT_LEAST_HALF, else -1
  std::optional<DocLengths::Stamp> known_at;  // the state of the index the known counts are of
  bool called = false;
  bool from_memory = false;
  // Filled by bm25_top.
  std::optional<DocLengths::Stamp> read_at;  // the state of the index the match was read in
  double avgdl = 0;
  std::vector<double> idf;
  std::vector<int64_t> walked_rows;  // per phrase: the rows of its walk, -1 when not walked
  std::vector<Shares> shares;        // per walked phrase
  PagePlan plan;
};

struct SharesRequest {
  double avgdl = 0;
  std::vector<double> shares;  // per phrase of the statement's match, 0 where the row has none
};

struct PhraseWalk {
  DocLengths* lengths = nullptr;
  double avgdl = 0;
  size_t stop_at = SIZE_MAX;  // rows after which the walk ends early
  bool unsound = false;       // a length the bounds do not hold for
  Shares rows;
};

// The length of the context's row: from memory, else as FTS5 gives it.
int row_length(const Fts5ExtensionApi* api, Fts5Context* fts, DocLengths* lengths, double* D) {
  int64_t length = lengths->length(api->xRowid(fts));
  lengths->count(length >= 0);
  if (length < 0) {
    int tokens = 0;
    if (int rc = api->xColumnSize(fts, -1, &tokens); rc != SQLITE_OK) return rc;
    length = tokens;
  }
  *D = static_cast<double>(static_cast<int>(length));
  return SQLITE_OK;
}

int phrase_instances(const Fts5ExtensionApi* api, Fts5Context* fts, int phrase, int* instances) {
  Fts5PhraseIter it;
  int column = 0, offset = 0;
  *instances = 0;
  int rc = api->xPhraseFirst(fts, phrase, &it, &column, &offset);
  for (; rc == SQLITE_OK && column >= 0; api->xPhraseNext(fts, &it, &column, &offset)) ++*instances;
  return rc;
}

__attribute__((optimize("fp-contract=off"))) int walk_row(const Fts5ExtensionApi* api, Fts5Context* fts,
                                                          void* user) noexcept {
  auto* walk = static_cast<PhraseWalk*>(user);
  int instances = 0;
  double D = 0;
  int rc = phrase_instances(api, fts, 0, &instances);
  if (rc == SQLITE_OK) rc = row_length(api, fts, walk->lengths, &D);
  if (rc != SQLITE_OK) return rc;
  if (D < 0) {
    walk->unsound = true;
    return SQLITE_DONE;
  }
  try {
    walk->rows.emplace_back(api->xRowid(fts), bm25_share(static_cast<double>(instances), D, walk->avgdl));
  } catch (...) {
    return SQLITE_NOMEM;
  }
  return walk->rows.size() < walk->stop_at ? SQLITE_OK : SQLITE_DONE;  // DONE: xQueryPhrase ends, answering OK
}

// Adds one phrase's products to the sums so far.
__attribute__((optimize("fp-contract=off"))) void add_phrase(const Shares& sums, const Shares& shares, double idf,
                                                             Shares& out) {
  out.clear();
  out.reserve(sums.size() + shares.size());
  auto a = sums.begin(), b = shares.begin();
  while (a != sums.end() || b != shares.end()) {
    if (b == shares.end() || (a != sums.end() && a->first < b->first)) {
      out.push_back(*a++);
    } else if (a == sums.end() || b->first < a->first) {
      out.emplace_back(b->first, 0.0 + idf * b->second);
      ++b;
    } else {
      out.emplace_back(a->first, a->second + idf * b->second);
      ++a, ++b;
    }
  }
}

// The `limit`-th best of the sums (rows other than `excluded`), or 0 when there are fewer.
double limit_th_best(const Shares& sums, int64_t limit, std::optional<int64_t> excluded) {
  if (limit <= 0) return 0;
  std::priority_queue<double, std::vector<double>, std::greater<>> best;  // the `limit` best so far
  for (const auto& [rowid, sum] : sums) {
    if (rowid == excluded) continue;
    if (best.size() < static_cast<size_t>(limit)) {
      best.push(sum);
    } else if (sum > best.top()) {
      best.pop();
      best.push(sum);
    }
  }
  return best.size() < static_cast<size_t>(limit) ? 0 : best.top();
}

// The plan of the page from the walked sums, when the phrases not walked add at most `left`; not
// ready when a row not seen yet could reach the page, or when more than `max_open` rows would
// have to be scored exactly.
PagePlan plan_page(const Shares& sums, double left, int64_t limit, std::optional<int64_t> excluded, size_t max_open) {
  PagePlan plan;
  const double threshold = limit_th_best(sums, limit, excluded) * (1 - SLACK);
  if (left > 0 && !(left < threshold)) return plan;
  for (const auto& [rowid, sum] : sums)
    if (rowid != excluded && sum * (1 + SLACK) + left >= threshold)
      plan.rows.push_back({rowid, sum * (1 - SLACK), sum * (1 + SLACK) + left});
  const size_t wanted = limit < 0 ? plan.rows.size() : std::min(plan.rows.size(), static_cast<size_t>(limit));
  // Only the first rows need their order: the page and the open runs that it may end in.
  const size_t sorted =
      max_open >= plan.rows.size() ? plan.rows.size() : std::min(plan.rows.size(), wanted + max_open + 1);
  std::partial_sort(plan.rows.begin(), plan.rows.begin() + static_cast<std::ptrdiff_t>(sorted), plan.rows.end(),
                    [](const Candidate& x, const Candidate& y) {
                      return x.high > y.high || (x.high == y.high && x.rowid < y.rowid);
                    });
  // A run ends where the next row's best is below the worst of every row in the run.
  size_t start = 0;
  double lowest = 0;
  for (size_t i = 0; i <= sorted && start < wanted; ++i) {
    if (i > start && (i == plan.rows.size() || (i < sorted && plan.rows[i].high < lowest))) {
      plan.run_ends.push_back(i);
      if (i - start > 1) plan.open += i - start;
      start = i;
    }
    if (i < sorted) lowest = i == start ? plan.rows[i].low : std::min(lowest, plan.rows[i].low);
  }
  if (start < wanted || plan.open > max_open) return PagePlan{};  // a run goes on past the rows sorted
  plan.rows.resize(start);
  plan.ready = true;
  return plan;
}

// SQLITE_MISMATCH: figures (a length, the idf) the bounds do not hold for.
int rank_by_phrases(const Fts5ExtensionApi* api, Fts5Context* fts, DocLengths* lengths, TopRequest& request) {
  sqlite3_int64 rows = 0, tokens = 0;
  int rc = api->xRowCount(fts, &rows);
  if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
  if (rc != SQLITE_OK) return rc;
  const size_t phrases = static_cast<size_t>(api->xPhraseCount(fts));
  request.known_rows.resize(phrases, -1);
  request.avgdl = static_cast<double>(tokens) / static_cast<double>(rows);
  if (!(request.avgdl > 0 && std::isfinite(request.avgdl))) return SQLITE_MISMATCH;
  request.idf.assign(phrases, 0);
  request.walked_rows.assign(phrases, -1);
  request.shares.assign(phrases, {});
  std::vector<double> bound(phrases);
  Shares sums, next;
  // A walk that has seen half of the rows knows that the phrase's idf is clamped: it may end there
  // (the count stays unknown, and the phrase not walked).
  const size_t half = static_cast<size_t>((rows + 1) / 2);
  auto walk = [&](size_t i, bool to_half) {
    PhraseWalk w{lengths, request.avgdl, to_half ? half : SIZE_MAX, false, {}};
    if (int rc = api->xQueryPhrase(fts, static_cast<int>(i), &w, walk_row); rc != SQLITE_OK) return rc;
    if (w.unsound) return SQLITE_MISMATCH;
    if (w.rows.size() >= w.stop_at) {
      request.known_rows[i] = AT_LEAST_HALF;
      request.idf[i] = bm25_idf(rows, static_cast<int64_t>(half));
      return SQLITE_OK;
    }
    if (!std::is_sorted(w.rows.begin(), w.rows.end())) std::sort(w.rows.begin(), w.rows.end());
    request.walked_rows[i] = static_cast<int64_t>(w.rows.size());
    request.idf[i] = bm25_idf(rows, request.walked_rows[i]);
    if (!std::isfinite(request.idf[i])) return SQLITE_MISMATCH;
    add_phrase(sums, w.rows, request.idf[i], next);
    sums.swap(next);
    request.shares[i] = std::move(w.rows);
    return SQLITE_OK;
  };
  for (size_t i = 0; i < phrases; ++i) {
    if (request.known_rows[i] == AT_LEAST_HALF) {
      request.idf[i] = bm25_idf(rows, static_cast<int64_t>(half));
    } else if (request.known_rows[i] < 0) {
      if ((rc = walk(i, request.limit > 0)) != SQLITE_OK) return rc;
    } else {
      request.idf[i] = bm25_idf(rows, request.known_rows[i]);
    }
    if (!std::isfinite(request.idf[i])) return SQLITE_MISMATCH;
    bound[i] = request.idf[i] * K1_PLUS_1 * (1 + SLACK);
  }
  for (;;) {
    double left = 0;  // what the phrases not walked can add at most
    size_t strongest = phrases;
    for (size_t i = 0; i < phrases; ++i)
      if (request.walked_rows[i] < 0) {
        left += bound[i];
        if (strongest == phrases || bound[i] > bound[strongest]) strongest = i;
      }
    if (strongest == phrases) break;  // every phrase walked
    if (request.limit > 0) {
      request.plan = plan_page(sums, left, request.limit, request.excluded, READ_ROWS);
      if (request.plan.ready) return SQLITE_OK;
    }
    if ((rc = walk(strongest, false)) != SQLITE_OK) return rc;
  }
  request.plan = plan_page(sums, 0, request.limit, request.excluded, SIZE_MAX);
  return SQLITE_OK;
}

void bm25_top(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int argc,
              sqlite3_value** argv) noexcept {
  auto* request = argc == 1 ? static_cast<TopRequest*>(sqlite3_value_pointer(argv[0], TOP_REQUEST)) : nullptr;
  if (!request) {
    sqlite3_result_error(ctx, "bm25_top needs its request", -1);
    return;
  }
  sqlite3_result_int(ctx, request->from_memory ? 1 : 0);
  if (request->called) return;
  request->called = true;
  auto* lengths = static_cast<std::shared_ptr<DocLengths>*>(api->xUserData(fts))->get();
  sqlite3* db = sqlite3_context_db_handle(ctx);
  if (!lengths->ready_for_query(db)) return;
  // Read inside the match's own read transaction: counts kept at another state (another
  // connection committed since they were looked up) are not this match's.
  request->read_at = lengths->stamp(db);
  if (!request->read_at || request->known_at != request->read_at)
    std::fill(request->known_rows.begin(), request->known_rows.end(), -1);
  int rc;
  try {
    rc = rank_by_phrases(api, fts, lengths, *request);
  } catch (...) {
    rc = SQLITE_NOMEM;
  }
  if (rc == SQLITE_MISMATCH) return;  // figures the bounds do not hold for: SQL ranks them
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(ctx, rc);
    return;
  }
  request->from_memory = true;
  sqlite3_result_int(ctx, 1);
}

// bm25_shares(items_fts, request): the share of each phrase of the match in the current row.
__attribute__((optimize("fp-contract=off"))) void bm25_shares(const Fts5ExtensionApi* api, Fts5Context* fts,
                                                              sqlite3_context* ctx, int argc,
                                                              sqlite3_value** argv) noexcept {
  auto* request = argc == 1 ? static_cast<SharesRequest*>(sqlite3_value_pointer(argv[0], SHARES_REQUEST)) : nullptr;
  if (!request) {
    sqlite3_result_error(ctx, "bm25_shares needs its request", -1);
    return;
  }
  auto* lengths = static_cast<std::shared_ptr<DocLengths>*>(api->xUserData(fts))->get();
  double D = 0;
  int rc = row_length(api, fts, lengths, &D);
  for (size_t i = 0; rc == SQLITE_OK && i < request->shares.size(); ++i) {
    int instances = 0;
    rc = phrase_instances(api, fts, static_cast<int>(i), &instances);
    request->shares[i] = instances ? bm25_share(static_cast<double>(instances), D, request->avgdl) : 0.0;
  }
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(ctx, rc);
    return;
  }
  sqlite3_result_null(ctx);
}

Result<fts5_api*> fts5_of(const Db& db) {
  auto stmt = db.prepare("SELECT fts5(?1)");
  if (!stmt) return Error{stmt.error()};
  fts5_api* api = nullptr;
  sqlite3_bind_pointer(stmt->raw(), 1, &api, "fts5_api_ptr", nullptr);
  if (auto row = stmt->step(); !row) return Error{row.error()};
  if (!api) return make_error("no FTS5");
  return api;
}

}  // namespace

Result<std::shared_ptr<DocLengths>> DocLengths::attach(const Db& db) {
  std::shared_ptr<DocLengths> lengths(new DocLengths());
  lengths->changed_ = std::make_shared<ChangedRows>();
  auto api = fts5_of(db);
  if (!api) return Error{api.error()};
  auto* holder = new std::shared_ptr<ChangedRows>(lengths->changed_);
  if (sqlite3_create_function_v2(db.raw(), "pebblenook_docsize_changed", 1, SQLITE_UTF8, holder, changed_sql, nullptr,
                                 nullptr, free_changed) != SQLITE_OK)
    return make_error(db.error_message());
  if (auto made = db.exec(TRIGGERS); !made) return Error{made.error()};
  // The function holds the lengths for as long as the connection has it.
  auto* owner = new std::shared_ptr<DocLengths>(lengths);
  if ((*api)->xCreateFunction(*api, "bm25_cached", owner, bm25_cached, free_owner) != SQLITE_OK) {
    delete owner;
    return make_error(db.error_message());
  }
  const std::pair<const char*, fts5_extension_function> more[] = {{"bm25_top", bm25_top}, {"bm25_shares", bm25_shares}};
  for (const auto& [name, function] : more) {
    owner = new std::shared_ptr<DocLengths>(lengths);
    if ((*api)->xCreateFunction(*api, name, owner, function, free_owner) != SQLITE_OK) {
      delete owner;
      return make_error(db.error_message());
    }
  }
  lengths->data_version_ = data_version(db.raw());
  const char* file = sqlite3_db_filename(db.raw(), "main");
  lengths->start_load(file ? file : "");
  return lengths;
}

DocLengths::~DocLengths() {
  stop_ = true;
  if (loader_.joinable()) loader_.join();
}

void DocLengths::start_load(std::string path) {
  stop_ = true;
  if (loader_.joinable()) loader_.join();
  stop_ = false;
  {
    std::lock_guard lock(loaded_mu_);
    loaded_.reset();
  }
  if (path.empty()) return;  // a database in memory: FTS5 gives every length
  loader_ = std::thread([this, path] {
    sqlite3* conn = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &conn, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, nullptr);
    Result<std::unique_ptr<Lengths>> loaded = make_error(conn ? sqlite3_errmsg(conn) : "out of memory");
    if (rc == SQLITE_OK) {
      sqlite3_busy_timeout(conn, 5000);
      loaded = load_lengths(conn, stop_);
    } else {
      sqlite3_close_v2(conn);
    }
    if (!loaded && !stop_) std::fprintf(stderr, "document lengths in memory: %s\n", loaded.error().c_str());
    std::lock_guard lock(loaded_mu_);
    if (loaded) loaded_ = std::move(*loaded);
  });
}

void DocLengths::wait_loaded() {
  if (loader_.joinable()) loader_.join();
}

int64_t DocLengths::length(int64_t rowid) const { return lengths_ ? lengths_->get(rowid) : -1; }

bool DocLengths::catch_up(sqlite3* db) {
  std::vector<int64_t> rows;
  {
    std::lock_guard lock(changed_->mu);
    rows.assign(changed_->rows.begin(), changed_->rows.end());
    changed_->rows.clear();
  }
  if (rows.empty()) return true;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT sz FROM items_fts_docsize WHERE id = ?1", -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    lengths_.reset();
    return false;
  }
  bool ok = true;
  for (int64_t rowid : rows) {
    sqlite3_bind_int64(stmt, 1, rowid);
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW)
      lengths_->put(rowid, decode_total(static_cast<const unsigned char*>(sqlite3_column_blob(stmt, 0)),
                                        sqlite3_column_bytes(stmt, 0)));
    else if (rc == SQLITE_DONE)
      lengths_->remove(rowid);
    else
      ok = false;
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  if (!ok) lengths_.reset();  // loads again after the next commit of another connection or reopen
  return ok;
}

bool DocLengths::ready_for_query(sqlite3* db) {
  // Uncommitted changes may still roll back, which no trigger reports: inside a transaction that
  // wrote to the index FTS5 gives the lengths (the noted rows stay noted until it ends).
  if (sqlite3_txn_state(db, "main") == SQLITE_TXN_WRITE) return false;
  const int64_t version = data_version(db);
  if (version != data_version_) {
    data_version_ = version;
    lengths_.reset();
    const char* file = sqlite3_db_filename(db, "main");
    start_load(file ? file : "");
    return false;
  }
  if (!lengths_) {
    std::lock_guard lock(loaded_mu_);
    if (!loaded_) return false;
    lengths_ = std::move(loaded_);
  }
  return catch_up(db);
}

std::optional<DocLengths::Stamp> DocLengths::stamp(sqlite3* db) {
  if (!sqlite3_get_autocommit(db)) return std::nullopt;
  Stamp now;
  now.data_version = data_version(db);
  if (now.data_version < 0) return std::nullopt;
  std::lock_guard lock(changed_->mu);
  now.changes = changed_->changes;
  return now;
}

bool DocLengths::keep_at(sqlite3* db, const Stamp& read_at) {
  const auto now = stamp(db);
  if (!now || *now != read_at) return false;  // the answer is of a state the index has left
  if (kept_.stamp != read_at) {
    kept_ = Kept{};
    kept_.stamp = read_at;
  }
  return true;
}

std::optional<int64_t> DocLengths::kept_count(const Stamp& now, const std::string& query) const {
  if (kept_.stamp != now) return std::nullopt;
  auto found = kept_.counts.find(query);
  if (found == kept_.counts.end()) return std::nullopt;
  return found->second;
}

void DocLengths::keep_count(sqlite3* db, const Stamp& read_at, const std::string& query, int64_t count) {
  if (!keep_at(db, read_at)) return;
  if (kept_.counts.size() >= 50'000) kept_.counts.clear();  // bounded: a long session's terms
  kept_.counts[query] = count;
}

void attach_doc_lengths(Library& library) {
  auto lengths = DocLengths::attach(library.db);
  if (!lengths) {
    std::fprintf(stderr, "document lengths in memory: %s\n", lengths.error().c_str());
    return;
  }
  library.doc_lengths = std::move(*lengths);
}

const char* rank_expression(const Library& library) { return library.doc_lengths ? "bm25_cached(items_fts)" : "rank"; }

namespace {

// The key of a phrase's row count among the answers kept while the index is unchanged.
std::string rows_key(const std::string& phrase) { return "rows of phrase\n" + phrase; }

std::string any_of(const std::vector<std::string>& phrases) {
  std::string expression;
  for (const auto& phrase : phrases) expression += (expression.empty() ? "" : " OR ") + phrase;
  return expression;
}

}  // namespace

__attribute__((optimize("fp-contract=off"))) Result<std::optional<std::vector<int64_t>>> best_ranked_rows(
    const Library& library, const std::vector<std::string>& phrases, int64_t limit, std::optional<int64_t> excluded) {
  using Page = std::optional<std::vector<int64_t>>;
  DocLengths* lengths = library.doc_lengths.get();
  if (!lengths) return Page{};
  if (limit == 0 || phrases.empty()) return Page{std::vector<int64_t>{}};
  sqlite3* db = library.db.raw();
  TopRequest request;
  request.limit = limit;
  request.excluded = excluded;
  request.known_at = lengths->stamp(db);
  for (const auto& phrase : phrases)
    request.known_rows.push_back(
        request.known_at ? lengths->kept_count(*request.known_at, rows_key(phrase)).value_or(-1) : -1);
  {
    // The first row of the match is enough to start the walks; no row at all is an empty page.
    auto stmt = library.db.prepare("SELECT bm25_top(items_fts, ?2) FROM items_fts WHERE items_fts MATCH ?1 LIMIT 1");
    if (!stmt) return Error{stmt.error()};
    stmt->bind(1, any_of(phrases));
    sqlite3_bind_pointer(stmt->raw(), 2, &request, TOP_REQUEST, nullptr);
    auto row = stmt->step();
    if (!row) return Error{row.error()};
    if (!*row) return Page{std::vector<int64_t>{}};
    if (!request.from_memory) return Page{};
  }
  for (size_t i = 0; request.read_at && i < phrases.size(); ++i) {
    if (request.walked_rows[i] >= 0)
      lengths->keep_count(db, *request.read_at, rows_key(phrases[i]), request.walked_rows[i]);
    else if (request.known_rows[i] == AT_LEAST_HALF)
      lengths->keep_count(db, *request.read_at, rows_key(phrases[i]), AT_LEAST_HALF);
  }

  // The rows of the open runs scored exactly: the walked phrases' shares, and the others' read
  // by row id.
  std::vector<size_t> unwalked;
  for (size_t i = 0; i < phrases.size(); ++i)
    if (request.walked_rows[i] < 0) unwalked.push_back(i);
  std::optional<Stmt> read;
  SharesRequest shares;
  shares.avgdl = request.avgdl;
  if (!unwalked.empty() && request.plan.open > 0) {
    std::vector<std::string> left;
    for (size_t i : unwalked) left.push_back(phrases[i]);
    auto stmt =
        library.db.prepare("SELECT bm25_shares(items_fts, ?2) FROM items_fts WHERE items_fts MATCH ?1 AND rowid = ?3");
    if (!stmt) return Error{stmt.error()};
    stmt->bind(1, any_of(left));
    sqlite3_bind_pointer(stmt->raw(), 2, &shares, SHARES_REQUEST, nullptr);
    read = std::move(*stmt);
  }
  auto exact_rank = [&](int64_t rowid) -> Result<double> {
    if (read) {
      shares.shares.assign(unwalked.size(), 0.0);
      read->bind(3, rowid);
      if (auto row = read->step(); !row) return Error{row.error()};
      if (auto reset = read->reset(); !reset) return Error{reset.error()};
    }
    double score = 0.0;
    for (size_t i = 0, u = 0; i < phrases.size(); ++i) {
      double share = 0.0;
      if (request.walked_rows[i] >= 0) {
        const Shares& walked = request.shares[i];
        auto at = std::lower_bound(walked.begin(), walked.end(), std::pair{rowid, -HUGE_VAL});
        if (at != walked.end() && at->first == rowid) share = at->second;
      } else {
        share = shares.shares[u++];
      }
      if (share != 0.0) score += request.idf[i] * share;
    }
    return -1.0 * score;
  };
  std::vector<int64_t> page;
  const auto& plan = request.plan;
  for (size_t run = 0, start = 0; run < plan.run_ends.size(); start = plan.run_ends[run++]) {
    const size_t end = plan.run_ends[run];
    if (end - start == 1) {
      page.push_back(plan.rows[start].rowid);
      continue;
    }
    std::vector<std::pair<double, int64_t>> ranked;  // (rank, row id): the order of the match
    for (size_t i = start; i < end; ++i) {
      auto rank = exact_rank(plan.rows[i].rowid);
      if (!rank) return Error{rank.error()};
      ranked.emplace_back(*rank, plan.rows[i].rowid);
    }
    std::sort(ranked.begin(), ranked.end());
    for (const auto& [rank, rowid] : ranked) page.push_back(rowid);
  }
  if (limit >= 0 && page.size() > static_cast<size_t>(limit)) page.resize(static_cast<size_t>(limit));
  lengths->count_page(unwalked.size());
  return Page{std::move(page)};
}

std::optional<int64_t> kept_phrase_rows(const Library& library, const DocLengths::Stamp& now,
                                        const std::string& phrase) {
  if (!library.doc_lengths) return std::nullopt;
  auto rows = library.doc_lengths->kept_count(now, rows_key(phrase));
  return rows && *rows >= 0 ? rows : std::nullopt;
}

void keep_phrase_rows(const Library& library, const DocLengths::Stamp& read_at, const std::string& phrase,
                      int64_t rows) {
  if (library.doc_lengths && rows >= 0)
    library.doc_lengths->keep_count(library.db.raw(), read_at, rows_key(phrase), rows);
}

}  // namespace pebblenook
