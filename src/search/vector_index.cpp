#include "search/vector_index.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/memory.h"
#include "search/vector_index_cells.h"
#include "search/vector_kernels.h"

namespace pebblenook {

// Rows the library's connection changed since the copy last caught up, by row id. Filled by the
// temporary triggers through an SQL function that holds this log.
struct ChangeLog {
  std::mutex mu;
  std::unordered_set<int64_t> rows;
};

namespace {

constexpr int CODE_MAX = 31;          // a row's codes lie in -31..31: six bits each
constexpr int64_t LOAD_CHUNK = 2048;  // rows per read transaction of the loader, so writers never wait long

constexpr const char* CHANGED_FUNCTION = "pebblenook_vector_row_changed";
constexpr const char* TRIGGERS =
    "CREATE TEMP TRIGGER IF NOT EXISTS pebblenook_vectors_insert AFTER INSERT ON main.vectors BEGIN "
    "SELECT pebblenook_vector_row_changed(new.rowid); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS pebblenook_vectors_delete AFTER DELETE ON main.vectors BEGIN "
    "SELECT pebblenook_vector_row_changed(old.rowid); END;"
    // Refreshing a row's stamps (mtime, size, hash) changes nothing a search reads.
    "CREATE TEMP TRIGGER IF NOT EXISTS pebblenook_vectors_update AFTER UPDATE ON main.vectors "
    "WHEN old.rowid IS NOT new.rowid OR old.id IS NOT new.id OR old.model IS NOT new.model OR old.v IS NOT new.v "
    "BEGIN SELECT pebblenook_vector_row_changed(old.rowid), pebblenook_vector_row_changed(new.rowid); END;";

void row_changed_sql(sqlite3_context* ctx, int argc, sqlite3_value** argv) noexcept {
  auto* log = static_cast<std::shared_ptr<ChangeLog>*>(sqlite3_user_data(ctx));
  try {
    std::lock_guard lock((*log)->mu);
    (*log)->rows.insert(sqlite3_value_int64(argv[0]));
    sqlite3_result_null(ctx);
  } catch (...) {
    sqlite3_result_error_nomem(ctx);
  }
}

void free_log(void* p) noexcept { delete static_cast<std::shared_ptr<ChangeLog>*>(p); }

// Rounds a non-negative bound up past the float it is stored in, with room for the double
// arithmetic that made it.
float round_up(double value) {
  if (!std::isfinite(value)) return std::numeric_limits<float>::infinity();
  float f = static_cast<float>(value * (1 + 1e-9));
  return std::nextafter(f, std::numeric_limits<float>::infinity());
}

// IEEE total order, greatest first, as the scan through SQL sorts.
int32_t total_order_key(float f) {
  int32_t i;
  std::memcpy(&i, &f, 4);
  return i ^ static_cast<int32_t>(static_cast<uint32_t>(i >> 31) >> 1);
}

// One row as the table holds it.
struct RowValue {
  int64_t rowid = 0;
  bool id_is_text = false;
  std::string id;
  bool v_is_blob = false;
  std::string v;
};

RowValue read_row(sqlite3_stmt* stmt, int first_col) {
  RowValue r;
  r.id_is_text = sqlite3_column_type(stmt, first_col) == SQLITE_TEXT;
  if (const unsigned char* t = sqlite3_column_text(stmt, first_col))
    r.id.assign(reinterpret_cast<const char*>(t), sqlite3_column_bytes(stmt, first_col));
  r.v_is_blob = sqlite3_column_type(stmt, first_col + 1) == SQLITE_BLOB;
  if (r.v_is_blob) {
    const void* b = sqlite3_column_blob(stmt, first_col + 1);
    r.v.assign(static_cast<const char*>(b), sqlite3_column_bytes(stmt, first_col + 1));
  }
  return r;
}

}  // namespace

struct VectorIndex::Rows {
  size_t dims = 0;       // floats per row; 0 until the first row arrives
  size_t stride = 0;     // codes per row, padded to whole blocks
  size_t row_bytes = 0;  // the packed codes of a row
  // Subtracted from every row before its codes are taken: the median of each dimension over the
  // first rows loaded. Embeddings often carry a few dimensions with a large value of one sign in
  // every row; left in, they would set each row's scale and widen the step of all its codes.
  // Any finite centre is exact (q.x = q.centre + q.(x - centre)); a good one only narrows the
  // bounds. Rows changed after the load keep it; the next load takes a new one.
  std::vector<float> centre;
  // Per slot. A row's value x is centre + scale * codes + e, with |e| (Euclidean) at most err;
  // code_norm bounds scale * |codes| and norm bounds |x|. special rows (non-finite values) are
  // always scored exactly.
  std::vector<uint8_t> codes;
  std::vector<float> scale, err, code_norm, norm;
  std::vector<uint8_t> special;
  std::vector<int64_t> slot_rowid;  // -1 for a free slot
  // The ids themselves stay in the table (a search reads the few it answers); a row keeps a hash
  // of its id, to find the rows a new row may have replaced. Two ids with the same hash only
  // cost a row read again.
  std::vector<uint32_t> slot_id_hash;
  std::vector<uint32_t> free_slots;

  SlotsByRowid by_rowid;

  // Rows that have no slot, kept as they are: ids that are not text or values that are not
  // blobs (odd: the SQL scan decides), and rows of another length than dims (the output of
  // another model, searched float by float when a query has their length). Few.
  struct Unslotted {
    uint32_t id_hash;
    bool id_is_text;
    bool odd;
    std::vector<float> x;
  };
  std::unordered_map<int64_t, Unslotted> unslotted;
  size_t odd = 0;

  void remove(int64_t rowid) {
    if (const uint32_t slot = by_rowid.erase(rowid, slot_rowid); slot != SlotsByRowid::kNone) {
      slot_rowid[slot] = -1;
      free_slots.push_back(slot);
      return;
    }
    auto found = unslotted.find(rowid);
    if (found == unslotted.end()) return;
    if (found->second.odd) --odd;
    unslotted.erase(found);
  }

  static uint32_t id_hash(std::string_view id) {
    const uint64_t h = std::hash<std::string_view>{}(id);
    return static_cast<uint32_t>(h ^ (h >> 32));
  }

  // The rows with text ids whose hash is one of `hashes` (sorted), in no particular order.
  std::vector<int64_t> with_id_hashes(const std::vector<uint32_t>& hashes) const {
    std::vector<int64_t> out;
    if (hashes.empty()) return out;
    auto listed = [&](uint32_t h) {
      return hashes.size() <= 8 ? std::find(hashes.begin(), hashes.end(), h) != hashes.end()
                                : std::binary_search(hashes.begin(), hashes.end(), h);
    };
    for (size_t s = 0; s < slot_rowid.size(); ++s)
      if (slot_rowid[s] >= 0 && listed(slot_id_hash[s])) out.push_back(slot_rowid[s]);
    for (const auto& [rowid, row] : unslotted)
      if (row.id_is_text && listed(row.id_hash)) out.push_back(rowid);
    return out;
  }

  void put(const RowValue& r) {
    remove(r.rowid);
    const uint32_t hash = r.id_is_text ? id_hash(r.id) : 0;
    if (!r.id_is_text || !r.v_is_blob) {
      unslotted.emplace(r.rowid, Unslotted{hash, r.id_is_text, true, {}});
      ++odd;
    } else if (r.v.empty() || r.v.size() % sizeof(float) != 0 || (dims != 0 && r.v.size() != dims * sizeof(float))) {
      std::vector<float> x(r.v.size() / sizeof(float));
      if (!x.empty()) std::memcpy(x.data(), r.v.data(), x.size() * sizeof(float));
      unslotted.emplace(r.rowid, Unslotted{hash, true, false, std::move(x)});
    } else {
      if (dims == 0) set_dims(r.v.size() / sizeof(float));
      const auto slot = static_cast<uint32_t>(take_slot());
      store(slot, r.v.data());
      slot_rowid[slot] = r.rowid;
      slot_id_hash[slot] = hash;
      by_rowid.insert(slot, slot_rowid);
    }
  }

  void set_dims(size_t d) {
    dims = d;
    stride = (dims + CODE_BLOCK - 1) / CODE_BLOCK * CODE_BLOCK;
    row_bytes = packed_code_bytes(stride);
    centre.assign(dims, 0.0f);
  }

  // Takes the centre from a sample of rows before any row is stored.
  void choose_centre(const std::vector<RowValue>& sample) {
    std::vector<std::vector<float>> values(dims);
    std::vector<float> x(dims);
    for (const RowValue& r : sample) {
      if (!r.id_is_text || !r.v_is_blob || r.v.size() != dims * sizeof(float)) continue;
      std::memcpy(x.data(), r.v.data(), r.v.size());
      for (size_t i = 0; i < dims; ++i)
        if (std::isfinite(x[i])) values[i].push_back(x[i]);
    }
    for (size_t i = 0; i < dims; ++i) {
      auto& v = values[i];
      if (v.empty()) continue;
      auto middle = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
      std::nth_element(v.begin(), middle, v.end());
      centre[i] = *middle;
    }
  }

  size_t take_slot() {
    if (!free_slots.empty()) {
      size_t s = free_slots.back();
      free_slots.pop_back();
      return s;
    }
    size_t s = slot_rowid.size();
    slot_rowid.push_back(-1);
    slot_id_hash.push_back(0);
    codes.resize(codes.size() + row_bytes);
    scale.push_back(0);
    err.push_back(0);
    code_norm.push_back(0);
    norm.push_back(0);
    special.push_back(0);
    return s;
  }

  void store(size_t slot, const char* bytes) {
    std::vector<float> x(dims);
    std::memcpy(x.data(), bytes, dims * sizeof(float));  // stored little-endian, as this machine's
    std::vector<int8_t> c(stride, 0);
    double maxabs = 0;
    bool finite = true;
    std::vector<double> z(dims);  // x - centre, within a rounding of the real difference
    for (size_t i = 0; i < dims; ++i) {
      finite = finite && std::isfinite(x[i]);
      z[i] = static_cast<double>(x[i]) - centre[i];
      maxabs = std::max(maxabs, std::fabs(z[i]));
    }
    special[slot] = !finite;
    if (!finite) {
      pack_codes(c.data(), stride, &codes[slot * row_bytes]);
      return;
    }
    const float s = static_cast<float>(maxabs / CODE_MAX);
    double e2 = 0, c2 = 0, x2 = 0, z2 = 0;
    for (size_t i = 0; i < dims; ++i) {
      double q = s > 0 ? std::nearbyint(z[i] / static_cast<double>(s)) : 0;
      q = std::clamp(q, -double{CODE_MAX}, double{CODE_MAX});
      c[i] = static_cast<int8_t>(q);
      double e = z[i] - static_cast<double>(s) * q;  // s * q is exact: 24 bits times 5
      e2 += e * e;
      c2 += q * q;
      x2 += static_cast<double>(x[i]) * x[i];
      z2 += z[i] * z[i];
    }
    pack_codes(c.data(), stride, &codes[slot * row_bytes]);
    scale[slot] = s;
    // Each e rounds twice (the difference from the centre, then the code's), by at most 2^-53
    // of |z| and of |e|: the residual from the real difference lies within that much more.
    const double e_norm = std::sqrt(e2);
    err[slot] = round_up(e_norm + std::ldexp(std::sqrt(z2) + e_norm, -51));
    code_norm[slot] = round_up(static_cast<double>(s) * std::sqrt(c2));
    norm[slot] = round_up(std::sqrt(x2));
    if (!std::isfinite(err[slot]) || !std::isfinite(code_norm[slot]) || !std::isfinite(norm[slot])) special[slot] = 1;
  }

  // Gives back what the tables' growth left unused (up to half of them after a load).
  void shrink() {
    codes.shrink_to_fit();
    for (auto* v : {&scale, &err, &code_norm, &norm, &centre}) v->shrink_to_fit();
    special.shrink_to_fit();
    slot_rowid.shrink_to_fit();
    slot_id_hash.shrink_to_fit();
  }

  size_t bytes() const {
    return codes.capacity() +
           (scale.capacity() + err.capacity() + code_norm.capacity() + norm.capacity() + centre.capacity()) * 4 +
           special.capacity() + slot_rowid.capacity() * 8 + slot_id_hash.capacity() * 4 + by_rowid.bytes();
  }
};

namespace {

// Reads the model's rows in row-id order, a chunk per read transaction.
Result<std::unique_ptr<VectorIndex::Rows>> load_rows(sqlite3* conn, const std::string& model,
                                                     const std::atomic<bool>& stop) {
  Db db(conn);
  auto busy = [&] { return (sqlite3_errcode(conn) & 0xff) == SQLITE_BUSY; };
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
  // Back-to-back commits of the library's connection can keep a reader out past its busy
  // timeout; the load waits for a gap rather than giving up.
  auto stmt = db.prepare("SELECT rowid, id, v FROM vectors WHERE model = ?1 AND rowid > ?2 ORDER BY rowid LIMIT ?3");
  while (!stmt && busy() && !stop) {
    pause();
    stmt = db.prepare("SELECT rowid, id, v FROM vectors WHERE model = ?1 AND rowid > ?2 ORDER BY rowid LIMIT ?3");
  }
  if (!stmt) return Error{stmt.error()};
  auto rows = std::make_unique<VectorIndex::Rows>();
  // The newest row's length is the current model's: the codes take that length, whatever
  // older rows come first.
  auto newest = db.prepare(
      "SELECT length(v) FROM vectors WHERE model = ?1 AND typeof(v) = 'blob' "
      "ORDER BY rowid DESC LIMIT 1");
  if (!newest) return Error{newest.error()};
  newest->bind(1, model);
  for (;;) {
    auto row = newest->step();
    if (row) {
      if (*row && newest->column_int(0) > 0 && newest->column_int(0) % 4 == 0)
        rows->set_dims(static_cast<size_t>(newest->column_int(0)) / sizeof(float));
      break;
    }
    if (!busy() || stop) return Error{row.error()};
    (void)newest->reset();
    pause();
  }
  // The first rows are held back until the centre is taken from them.
  std::vector<RowValue> first_rows;
  bool centred = false;
  int64_t after = std::numeric_limits<int64_t>::min();
  for (;;) {
    stmt->bind(1, model).bind(2, after).bind(3, LOAD_CHUNK);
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
      RowValue r = read_row(stmt->raw(), 1);
      r.rowid = sqlite3_column_int64(stmt->raw(), 0);
      after = r.rowid;
      if (centred)
        rows->put(r);
      else
        first_rows.push_back(std::move(r));
      ++read;
    }
    stmt->reset();
    if (was_busy) {
      pause();
      continue;
    }
    if (!centred && (first_rows.size() >= static_cast<size_t>(LOAD_CHUNK) || read < LOAD_CHUNK)) {
      if (rows->dims != 0) rows->choose_centre(first_rows);
      for (const RowValue& r : first_rows) rows->put(r);
      first_rows = {};
      centred = true;
    }
    if (read < LOAD_CHUNK) {
      rows->shrink();
      return rows;
    }
  }
}

Result<int64_t> data_version(const Db& db) { return db.query_int("PRAGMA data_version"); }

// Holds one read transaction over a search (nested in the caller's when there is one): each
// statement outside a transaction takes and drops the database's locks by itself, several system
// calls for every row read, and the rows of one search are all read from one state of the table.
class ReadScope {
 public:
  explicit ReadScope(const Db& db) : db_(db), open_(static_cast<bool>(db.exec("SAVEPOINT pebblenook_vector_read"))) {}
  ~ReadScope() {
    // Left open, the transaction would keep this connection on one state of the database for good.
    if (open_ && !db_.exec("RELEASE pebblenook_vector_read"))
      (void)db_.exec("ROLLBACK TO pebblenook_vector_read; RELEASE pebblenook_vector_read");
  }
  ReadScope(const ReadScope&) = delete;
  ReadScope& operator=(const ReadScope&) = delete;

 private:
  const Db& db_;
  bool open_;
};

}  // namespace

VectorIndex::VectorIndex(std::string model) : model_(std::move(model)), changes_(std::make_shared<ChangeLog>()) {}

VectorIndex::~VectorIndex() {
  stop_ = true;
  if (loader_.joinable()) loader_.join();
}

Result<std::shared_ptr<VectorIndex>> VectorIndex::attach(const Db& db, std::string model) {
  std::shared_ptr<VectorIndex> index(new VectorIndex(std::move(model)));
  auto* holder = new std::shared_ptr<ChangeLog>(index->changes_);
  if (sqlite3_create_function_v2(db.raw(), CHANGED_FUNCTION, 1, SQLITE_UTF8, holder, row_changed_sql, nullptr, nullptr,
                                 free_log) != SQLITE_OK)
    return make_error(db.error_message());  // SQLite has called free_log already
  if (auto made = db.exec(TRIGGERS); !made) return Error{made.error()};
  auto version = data_version(db);
  if (!version) return Error{version.error()};
  index->data_version_ = *version;
  const char* file = sqlite3_db_filename(db.raw(), "main");
  index->start_load(file ? file : "");
  return index;
}

void VectorIndex::start_load(const std::string& path) {
  stop_ = true;
  if (loader_.joinable()) loader_.join();
  stop_ = false;
  {
    std::lock_guard lock(loaded_mu_);
    loaded_.reset();
  }
  // A database in memory has no second connection, and a load that fails leaves nothing to
  // take up: either way this library's searches go through SQL.
  if (path.empty()) return;
  loader_ = std::thread([this, path] {
    sqlite3* conn = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &conn, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, nullptr);
    Result<std::unique_ptr<Rows>> rows = make_error(conn ? sqlite3_errmsg(conn) : "out of memory");
    if (rc == SQLITE_OK) {
      sqlite3_busy_timeout(conn, 5000);
      rows = load_rows(conn, model_, stop_);  // the Db it makes closes conn
    } else {
      sqlite3_close_v2(conn);
    }
    if (!rows && !stop_) std::fprintf(stderr, "vectors in memory: %s\n", rows.error().c_str());
    {
      std::lock_guard lock(loaded_mu_);
      if (rows) loaded_ = std::move(*rows);
    }
    // The load grew its tables step by step and read every row through a connection of its own;
    // what it freed goes back to the system instead of staying with this thread's heap (tens of
    // megabytes at 100,000 rows).
    give_back_free_memory();
  });
}

void VectorIndex::wait_loaded() {
  if (loader_.joinable()) loader_.join();
}

size_t VectorIndex::memory_bytes() const { return rows_ ? rows_->bytes() : 0; }

Status VectorIndex::catch_up(const Db& db) {
  std::vector<int64_t> changed;
  {
    std::lock_guard lock(changes_->mu);
    changed.assign(changes_->rows.begin(), changes_->rows.end());
    // Inside a transaction that wrote them the rows may still roll back: they are read again
    // until it ends.
    if (!db.writing_main()) changes_->rows.clear();
  }
  if (changed.empty()) return {};
  auto stmt = db.prepare("SELECT id, v FROM vectors WHERE rowid = ?1 AND model = ?2");
  if (!stmt) return make_error(stmt.error());
  std::vector<std::optional<RowValue>> values;
  std::unordered_set<int64_t> queued(changed.begin(), changed.end());
  std::unordered_set<uint32_t> hashes_looked_up;
  for (size_t read = 0; read < changed.size();) {
    std::vector<uint32_t> hashes;
    for (; read < changed.size(); ++read) {
      const int64_t rowid = changed[read];
      stmt->bind(1, rowid).bind(2, model_);
      auto row = stmt->step();
      if (!row) return make_error(row.error());
      values.emplace_back();
      if (*row) {
        values.back() = read_row(stmt->raw(), 0);
        values.back()->rowid = rowid;
      }
      if (auto reset = stmt->reset(); !reset) return reset;
      if (values.back() && values.back()->id_is_text) {
        const uint32_t hash = Rows::id_hash(values.back()->id);
        if (hashes_looked_up.insert(hash).second) hashes.push_back(hash);
      }
    }
    // INSERT OR REPLACE deletes the row it replaces without a delete trigger: the rows holding
    // a new id's hash are read again too (the one replaced is gone; any other stays as it is).
    // A rollback to a savepoint can bring the replaced row back: inside a transaction that wrote
    // it is read again until the transaction ends. One pass over the copy finds them for all the
    // ids read.
    std::sort(hashes.begin(), hashes.end());
    for (int64_t other : rows_->with_id_hashes(hashes)) {
      if (!queued.insert(other).second) continue;
      changed.push_back(other);
      if (db.writing_main()) {
        std::lock_guard lock(changes_->mu);
        changes_->rows.insert(other);
      }
    }
  }
  // The first rows of an empty copy: the codes take the length most of them have.
  if (rows_->dims == 0) {
    std::unordered_map<size_t, size_t> lengths;
    for (const auto& v : values)
      if (v && v->v_is_blob && !v->v.empty() && v->v.size() % sizeof(float) == 0) ++lengths[v->v.size()];
    auto most = std::max_element(lengths.begin(), lengths.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    if (most != lengths.end()) {
      rows_->set_dims(most->first / sizeof(float));
      std::vector<RowValue> sample;
      for (const auto& v : values)
        if (v) sample.push_back(*v);
      rows_->choose_centre(sample);
    }
  }
  for (size_t i = 0; i < changed.size(); ++i) {
    if (values[i])
      rows_->put(*values[i]);
    else
      rows_->remove(changed[i]);
  }
  return {};
}

std::optional<Result<std::vector<Hit>>> VectorIndex::nearest(const Db& db, const std::vector<float>& query,
                                                             float minimum, size_t n) {
  last_rescored_ = 0;
  const ReadScope read(db);
  // A commit by another connection: which rows it changed is unknown, so the table loads again.
  auto version = data_version(db);
  if (!version) return std::nullopt;
  if (*version != data_version_) {
    data_version_ = *version;
    rows_.reset();
    const char* file = sqlite3_db_filename(db.raw(), "main");
    start_load(file ? file : "");
    return std::nullopt;
  }
  if (!rows_) {
    std::lock_guard lock(loaded_mu_);
    if (!loaded_) return std::nullopt;
    rows_ = std::move(loaded_);
  }
  if (auto caught = catch_up(db); !caught) {
    rows_.reset();  // a half-applied change must not be searched; the next search loads again
    data_version_.reset();
    return std::nullopt;
  }
  Rows& rows = *rows_;
  if (rows.odd > 0) return std::nullopt;
  const size_t dims = query.size();
  if (dims == 0) return std::nullopt;  // empty values would match: rare enough for SQL
  if (n == 0) return Result<std::vector<Hit>>(std::vector<Hit>{});
  struct Scored {
    int64_t rowid;
    float score;
    std::optional<std::string> id;  // when read with the row's value
  };
  // Row-id order is the table's order, which the scan through SQL keeps among equal scores.
  auto best_first = [&](std::vector<Scored>& scored) {
    std::sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
      int32_t ka = total_order_key(a.score), kb = total_order_key(b.score);
      return ka != kb ? ka > kb : a.rowid < b.rowid;
    });
    if (scored.size() > n) scored.resize(n);
    std::optional<Result<std::vector<Hit>>> none;
    auto ids = db.prepare("SELECT id FROM vectors WHERE rowid = ?1");
    if (!ids) return none;
    std::vector<Hit> hits;
    hits.reserve(scored.size());
    for (auto& s : scored) {
      if (s.id) {
        hits.push_back({std::move(*s.id), s.score});
        continue;
      }
      ids->bind(1, s.rowid);
      auto row = ids->step();
      if (!row || !*row || ids->column_type(0) != SQLITE_TEXT) return none;
      hits.push_back({ids->column_text(0), s.score});
      if (!ids->reset()) return none;
    }
    return std::optional<Result<std::vector<Hit>>>(std::move(hits));
  };
  if (dims != rows.dims) {
    std::vector<Scored> scored;
    for (const auto& [rowid, row] : rows.unslotted) {
      const std::vector<float>& x = row.x;
      if (row.odd || x.size() != dims) continue;
      const float score = dot_floats_in_order(query.data(), x.data(), dims);
      if (score >= minimum) scored.push_back({rowid, score, std::nullopt});
    }
    return best_first(scored);
  }
  double qmax = 0, q2 = 0;
  for (float v : query) {
    if (!std::isfinite(v)) return std::nullopt;
    qmax = std::max(qmax, std::fabs(static_cast<double>(v)));
    q2 += static_cast<double>(v) * v;
  }

  // The score's part from the rows' centre: exact products summed in double, within
  // dims * 2^-53 of the sum of their sizes.
  double qc = 0, qc_size = 0;
  for (size_t i = 0; i < dims; ++i) {
    const double p = static_cast<double>(query[i]) * rows.centre[i];
    qc += p;
    qc_size += std::fabs(p);
  }
  const double qc_slack = qc_size * (static_cast<double>(dims) * std::ldexp(1.0, -52) + 1e-12);

  // The query as codes: query = t * d + f.
  const double t = qmax / 127;
  std::vector<int8_t> d(rows.stride, 0);
  double d2 = 0, f2 = 0;
  for (size_t i = 0; i < dims; ++i) {
    double c = t > 0 ? std::clamp(std::nearbyint(query[i] / t), -127.0, 127.0) : 0;
    d[i] = static_cast<int8_t>(c);
    double f = query[i] - t * c;
    d2 += c * c;
    f2 += f * f;
  }
  const double margin = 1 + 1e-9;
  const double t_dnorm = t * std::sqrt(d2) * margin, f_norm = std::sqrt(f2) * margin;
  // The exact score is a float sum of float products, within gamma * |q| * |x| of the real dot
  // product (the standard bound for a sum of n products, n * u / (1 - n * u), u = 2^-24).
  const double nu = static_cast<double>(dims) * std::ldexp(1.0, -24);
  const double gamma_q = nu / (1 - nu) * std::sqrt(q2) * margin;
  const double tiny = static_cast<double>(dims) * std::ldexp(1.0, -140);  // products below the normal range

  // Coarse pass: every row's score lies within [lower, upper].
  struct Candidate {
    uint32_t slot;
    double upper, lower;
  };
  std::vector<Candidate> candidates;
  const double min_d = minimum;
  const size_t slots = rows.slot_rowid.size();
  constexpr size_t CHUNK = 64;  // rows whose sums are taken in one call
  int32_t sums[CHUNK];
  for (size_t first = 0; first < slots; first += CHUNK) {
    const size_t count = std::min(CHUNK, slots - first);
    dot_codes(d.data(), &rows.codes[first * rows.row_bytes], rows.stride, count, sums);
    for (size_t s = first; s < first + count; ++s) {
      if (rows.slot_rowid[s] < 0) continue;
      if (rows.special[s]) {
        candidates.push_back({static_cast<uint32_t>(s), std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()});
        continue;
      }
      const double coded = t * rows.scale[s] * sums[s - first];
      const double approx = qc + coded;
      const double bound =
          ((t_dnorm + f_norm) * rows.err[s] + f_norm * rows.code_norm[s] + gamma_q * rows.norm[s] + tiny) * margin +
          (std::fabs(coded) + std::fabs(approx)) * 1e-12 + qc_slack;
      const double upper = approx + bound;
      if (upper >= min_d) candidates.push_back({static_cast<uint32_t>(s), upper, approx - bound});
    }
  }
  // A row whose upper bound is below the n-th best lower bound has n rows surely ahead of it.
  if (candidates.size() > n) {
    std::vector<double> lowers;
    lowers.reserve(candidates.size());
    for (const auto& c : candidates) lowers.push_back(c.lower);
    std::nth_element(lowers.begin(), lowers.begin() + static_cast<std::ptrdiff_t>(n - 1), lowers.end(),
                     std::greater<double>());
    const double nth_lower = lowers[n - 1];
    std::erase_if(candidates, [&](const Candidate& c) { return c.upper < nth_lower; });
  }
  // Past this many, one pass through SQL reads less than a lookup per row.
  if (candidates.size() > std::max<size_t>(4096, slots / 4)) return std::nullopt;

  // Exact pass from the stored floats, in row-id order.
  std::sort(candidates.begin(), candidates.end(),
            [&](const Candidate& a, const Candidate& b) { return rows.slot_rowid[a.slot] < rows.slot_rowid[b.slot]; });
  auto stmt = db.prepare("SELECT v, id FROM vectors WHERE rowid = ?1");
  if (!stmt) return std::nullopt;
  std::vector<Scored> scored;
  std::vector<float> x(dims);
  for (const auto& c : candidates) {
    const int64_t rowid = rows.slot_rowid[c.slot];
    stmt->bind(1, rowid);
    auto row = stmt->step();
    if (!row || !*row || stmt->column_type(0) != SQLITE_BLOB ||
        static_cast<size_t>(sqlite3_column_bytes(stmt->raw(), 0)) != dims * sizeof(float) ||
        stmt->column_type(1) != SQLITE_TEXT)
      return std::nullopt;
    std::memcpy(x.data(), sqlite3_column_blob(stmt->raw(), 0), dims * sizeof(float));
    const float score = dot_floats_in_order(query.data(), x.data(), dims);
    if (score >= minimum) scored.push_back({rowid, score, stmt->column_text(1)});  // NaN never passes
    if (!stmt->reset()) return std::nullopt;
  }
  last_rescored_ = candidates.size();
  return best_first(scored);
}

}  // namespace pebblenook
