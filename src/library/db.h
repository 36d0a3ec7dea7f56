#pragma once
// A thin owner of an SQLite connection and its statements. Errors come back as SQLite's own text.
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace pebblenook {

class Stmt {
 public:
  Stmt() = default;
  Stmt(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt, sqlite3_finalize) {}
  // A statement that goes back to whoever lent it (see Db::prepare_kept) when its last copy goes.
  Stmt(sqlite3* db, std::shared_ptr<sqlite3_stmt> stmt) : db_(db), stmt_(std::move(stmt)) {}

  // Binding: 1-based parameter numbers, as in SQL ("?1").
  Stmt& bind(int index, std::string_view text);
  Stmt& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Stmt& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Stmt& bind(int index, int64_t value);
  Stmt& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
  Stmt& bind(int index, double value);
  Stmt& bind_blob(int index, const void* data, size_t size);
  Stmt& bind_null(int index);

  // Steps once: true with a row, false when done; an error as SQLite's text.
  Result<bool> step();
  // Runs to completion, ignoring rows.
  Status run();
  Status reset();

  int column_count() const { return sqlite3_column_count(stmt_.get()); }
  std::string column_text(int col) const;
  int64_t column_int(int col) const { return sqlite3_column_int64(stmt_.get(), col); }
  double column_double(int col) const { return sqlite3_column_double(stmt_.get(), col); }
  std::string column_blob(int col) const;
  int column_type(int col) const { return sqlite3_column_type(stmt_.get(), col); }
  bool column_is_null(int col) const { return column_type(col) == SQLITE_NULL; }
  // Column number by name, compared without regard to ASCII case; -1 when absent.
  int column_index(std::string_view name) const;

  sqlite3_stmt* raw() const { return stmt_.get(); }

 private:
  sqlite3* db_ = nullptr;
  std::shared_ptr<sqlite3_stmt> stmt_;
};

class Db {
 public:
  Db() = default;
  explicit Db(sqlite3* db);

  // Opens read-write, creating the file, URI names allowed, no SQLite mutex, extended result
  // codes, busy timeout 5000 ms.
  static Result<Db> open(const std::string& path);

  Result<Stmt> prepare(std::string_view sql) const;
  // The same, for a statement run again and again (each item's row, lookups for each entry of an
  // import): it is parsed once for the connection's life and lent out. The Stmt answered is its
  // only user until its last copy goes (another asking for the same text meanwhile gets a statement
  // of its own); it then goes back reset, with its bindings cleared.
  Result<Stmt> prepare_kept(std::string_view sql) const;
  // Runs a batch of statements separated by ";".
  Status exec(const std::string& sql) const;
  // Runs one statement with no parameters and answers the first column of its first row.
  Result<int64_t> query_int(std::string_view sql) const;

  int64_t changes() const { return sqlite3_changes64(raw()); }
  int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(raw()); }
  bool in_transaction() const { return handle_ && sqlite3_get_autocommit(raw()) == 0; }
  // True when the open transaction has written to the main database, so what it changed there may
  // still roll back; a transaction that has only read (or written temporary tables) has not.
  bool writing_main() const { return handle_ && sqlite3_txn_state(raw(), "main") == SQLITE_TXN_WRITE; }
  std::string error_message() const { return sqlite3_errmsg(raw()); }

  sqlite3* raw() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  struct Connection;
  std::shared_ptr<Connection> db_;  // closes the connection when the last copy goes
  sqlite3* handle_ = nullptr;
};

// Holds a transaction open; rolls back on destruction unless committed.
class Transaction {
 public:
  static Result<Transaction> begin(const Db& db);
  Transaction(Transaction&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Transaction(const Transaction&) = delete;
  ~Transaction();
  Status commit();

 private:
  explicit Transaction(const Db* db) : db_(db) {}
  const Db* db_;
};

// Holds a savepoint: inside an open transaction, a part of it that can fail alone (its writes roll
// back, the transaction's others stay); outside one, a transaction of its own. Rolls back to it on
// destruction unless released. `name` is an SQL name that outlives the savepoint (a literal).
class Savepoint {
 public:
  static Result<Savepoint> begin(const Db& db, const char* name);
  Savepoint(Savepoint&& other) noexcept : db_(other.db_), name_(other.name_) { other.db_ = nullptr; }
  Savepoint(const Savepoint&) = delete;
  ~Savepoint();
  Status release();

 private:
  Savepoint(const Db* db, const char* name) : db_(db), name_(name) {}
  const Db* db_;
  const char* name_;
};

}  // namespace pebblenook
