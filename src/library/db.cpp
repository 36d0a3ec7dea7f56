#include "library/db.h"

#include <strings.h>

#include <functional>
#include <unordered_map>
#include <vector>

namespace pebblenook {

namespace {
Error sqlite_error(sqlite3* db) { return make_error(db ? sqlite3_errmsg(db) : "out of memory"); }

// Statements kept idle for one text at most; more at once are prepared and finalised as needed.
constexpr size_t KEPT_PER_TEXT = 2;

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
}  // namespace

// The connection and the statements it keeps for prepare_kept. A lent statement holds the
// connection weakly: one that comes back after the connection went is finalised (SQLite closes the
// connection once its last statement is).
struct Db::Connection {
  explicit Connection(sqlite3* db) : handle(db) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    for (auto& [text, statements] : idle)
      for (sqlite3_stmt* stmt : statements) sqlite3_finalize(stmt);
    sqlite3_close_v2(handle);
  }

  sqlite3_stmt* take(std::string_view sql) {
    std::lock_guard lock(mu);
    auto it = idle.find(sql);
    if (it == idle.end() || it->second.empty()) return nullptr;
    sqlite3_stmt* stmt = it->second.back();
    it->second.pop_back();
    return stmt;
  }
  void give_back(const std::string& sql, sqlite3_stmt* stmt) {
    // Reset before it is kept: a statement left part way holds its read of the database open.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    {
      std::lock_guard lock(mu);
      auto& statements = idle[sql];
      if (statements.size() < KEPT_PER_TEXT) {
        statements.push_back(stmt);
        return;
      }
    }
    sqlite3_finalize(stmt);
  }

  sqlite3* const handle;
  std::mutex mu;  // the idle statements (a Stmt may go on any thread)
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>, TextHash, std::equal_to<>> idle;
};

Db::Db(sqlite3* db) : db_(db ? std::make_shared<Connection>(db) : nullptr), handle_(db) {}

Stmt& Stmt::bind(int index, std::string_view text) {
  sqlite3_bind_text64(stmt_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  return *this;
}
Stmt& Stmt::bind(int index, int64_t value) {
  sqlite3_bind_int64(stmt_.get(), index, value);
  return *this;
}
Stmt& Stmt::bind(int index, double value) {
  sqlite3_bind_double(stmt_.get(), index, value);
  return *this;
}
Stmt& Stmt::bind_blob(int index, const void* data, size_t size) {
  sqlite3_bind_blob64(stmt_.get(), index, data, size, SQLITE_TRANSIENT);
  return *this;
}
Stmt& Stmt::bind_null(int index) {
  sqlite3_bind_null(stmt_.get(), index);
  return *this;
}

Result<bool> Stmt::step() {
  int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return sqlite_error(db_);
}

Status Stmt::run() {
  for (;;) {
    auto r = step();
    if (!r) return make_error(r.error());
    if (!*r) return {};
  }
}

Status Stmt::reset() {
  if (sqlite3_reset(stmt_.get()) != SQLITE_OK) return sqlite_error(db_);
  return {};
}

std::string Stmt::column_text(int col) const {
  const unsigned char* p = sqlite3_column_text(stmt_.get(), col);
  if (!p) return {};
  return std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(stmt_.get(), col));
}

std::string Stmt::column_blob(int col) const {
  const void* p = sqlite3_column_blob(stmt_.get(), col);
  if (!p) return {};
  return std::string(static_cast<const char*>(p), sqlite3_column_bytes(stmt_.get(), col));
}

int Stmt::column_index(std::string_view name) const {
  int n = column_count();
  for (int i = 0; i < n; ++i) {
    const char* c = sqlite3_column_name(stmt_.get(), i);
    if (c && std::string_view(c).size() == name.size() && strncasecmp(c, name.data(), name.size()) == 0) return i;
  }
  return -1;
}

Result<Db> Db::open(const std::string& path) {
  sqlite3* raw = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  if (!raw) return sqlite_error(nullptr);
  Db db(raw);
  if (rc != SQLITE_OK) return sqlite_error(raw);
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, 5000);
  // A search reads the same few megabytes again and again (the page's rows, the vectors scored
  // exactly, the matches' lists); in SQLite's default cache of 2 MB each query pushed out the last
  // one's pages and read them from the file again. Best effort: a file that is no database says
  // so at the first statement that needs it.
  (void)sqlite3_exec(raw, "PRAGMA cache_size = -8192", nullptr, nullptr, nullptr);
  return db;
}

Result<Stmt> Db::prepare(std::string_view sql) const {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(raw(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK)
    return sqlite_error(raw());
  return Stmt(raw(), stmt);
}

Result<Stmt> Db::prepare_kept(std::string_view sql) const {
  sqlite3_stmt* stmt = db_ ? db_->take(sql) : nullptr;
  if (!stmt) {
    if (sqlite3_prepare_v3(raw(), sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                           nullptr) != SQLITE_OK) {
      sqlite3_finalize(stmt);
      return sqlite_error(raw());
    }
    if (!stmt) return prepare(sql);  // no statement in the text (a comment): nothing to keep
  }
  std::weak_ptr<Connection> lender = db_;
  return Stmt(raw(), std::shared_ptr<sqlite3_stmt>(stmt, [lender, text = std::string(sql)](sqlite3_stmt* kept) {
                if (auto connection = lender.lock())
                  connection->give_back(text, kept);
                else
                  sqlite3_finalize(kept);
              }));
}

Status Db::exec(const std::string& sql) const {
  char* err = nullptr;
  if (sqlite3_exec(raw(), sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string message = err ? err : sqlite3_errmsg(raw());
    sqlite3_free(err);
    return make_error(message);
  }
  return {};
}

Result<int64_t> Db::query_int(std::string_view sql) const {
  auto stmt = prepare(sql);
  if (!stmt) return make_error(stmt.error());
  auto row = stmt->step();
  if (!row) return make_error(row.error());
  if (!*row) return make_error("Query returned no rows");
  return stmt->column_int(0);
}

Result<Transaction> Transaction::begin(const Db& db) {
  auto st = db.exec("BEGIN");
  if (!st) return make_error(st.error());
  return Transaction(&db);
}

Transaction::~Transaction() {
  if (db_ && db_->in_transaction()) db_->exec("ROLLBACK");
}

Status Transaction::commit() {
  auto st = db_->exec("COMMIT");
  if (st) db_ = nullptr;
  return st;
}

Result<Savepoint> Savepoint::begin(const Db& db, const char* name) {
  auto st = db.exec(std::string("SAVEPOINT ") + name);
  if (!st) return make_error(st.error());
  return Savepoint(&db, name);
}

Savepoint::~Savepoint() {
  // A failed statement may have ended the whole transaction already (SQLite does so for a few
  // errors, such as a full disk): then there is nothing left to roll back to.
  if (db_ && db_->in_transaction()) db_->exec(std::string("ROLLBACK TO ") + name_ + "; RELEASE " + name_);
}

Status Savepoint::release() {
  auto st = db_->exec(std::string("RELEASE ") + name_);
  if (st) db_ = nullptr;
  return st;
}

}  // namespace pebblenook
