#pragma once
// The stored vectors of the open library held in memory, so a search by meaning reads no vector
// through SQL. Each row is kept as 6-bit codes of its difference from a centre shared by the rows
// (each dimension's median), with a per-row scale; a coarse pass over the codes
// bounds every row's score, and only the rows that can still reach the result are scored
// exactly, from the floats stored in the index. The answer is the one the scan through SQL gives:
// the same hits with the same scores in the same order, ties included.
//
// The copy follows the vectors table: rows the library's own connection changes are noted by
// temporary triggers and read again before the next search (also after a rollback); a commit
// by any other connection makes the whole table load again in the background. Whenever the copy
// cannot answer exactly (still loading, rows it cannot represent), the search runs through SQL.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/result.h"
#include "library/db.h"

namespace pebblenook {

struct Hit {
  std::string id;
  float score = 0;
};

class VectorIndex {
 public:
  // Installs the change triggers on the connection and starts loading the table of the given
  // model in the background. The connection must stay open while the index is used.
  static Result<std::shared_ptr<VectorIndex>> attach(const Db& db, std::string model);
  ~VectorIndex();
  VectorIndex(const VectorIndex&) = delete;
  VectorIndex& operator=(const VectorIndex&) = delete;

  // The hits scoring at least `minimum`, best first, at most n; none when the search must run
  // through SQL instead. Called on the attached connection by the holder of the library lock.
  std::optional<Result<std::vector<Hit>>> nearest(const Db& db, const std::vector<float>& query, float minimum,
                                                  size_t n);

  // For tests and benchmarks: waits until a load in progress has finished.
  void wait_loaded();
  // How many rows the last search answered from memory scored exactly.
  size_t last_rescored() const { return last_rescored_; }
  // Bytes held for the rows (codes and per-row values), not counting ids.
  size_t memory_bytes() const;

  struct Rows;

 private:
  VectorIndex(std::string model);
  void start_load(const std::string& path);
  Status catch_up(const Db& db);

  const std::string model_;
  std::shared_ptr<struct ChangeLog> changes_;
  std::unique_ptr<Rows> rows_;    // the copy searches read; null until loaded
  std::mutex loaded_mu_;          // guards loaded_ between the loader and searches
  std::unique_ptr<Rows> loaded_;  // a finished load waiting to be taken up
  std::thread loader_;
  std::atomic<bool> stop_{false};
  std::optional<int64_t> data_version_;  // of the attached connection when the copy was taken
  size_t last_rescored_ = 0;
};

}  // namespace pebblenook
