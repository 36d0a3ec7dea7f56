#pragma once
// Full-text relevance with each document's length held in memory. bm25_cached(items_fts) is an
// FTS5 auxiliary function that computes the score of FTS5's own bm25() (the default rank) with
// the same formula in the same order of operations, so the two agree bit for bit; it only takes
// a row's length in tokens from memory instead of looking it up in the index row by row.
//
// The lengths follow the full-text table's size records: temporary triggers note the rows the
// library's connection changes, and the first row of each query reads them again. Inside a
// transaction, before the first load, and while the lengths load again after another
// connection's commit, the function asks FTS5 for each length as bm25() does.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/result.h"
#include "library/db.h"

namespace pebblenook {

class DocLengths {
 public:
  // Registers bm25_cached on the connection, installs the triggers and starts the first load.
  static Result<std::shared_ptr<DocLengths>> attach(const Db& db);
  ~DocLengths();
  DocLengths(const DocLengths&) = delete;
  DocLengths& operator=(const DocLengths&) = delete;

  void wait_loaded();
  // Rows of the queries so far whose length came from memory, and from FTS5.
  uint64_t rows_from_memory() const { return from_memory_; }
  uint64_t rows_from_index() const { return from_index_; }
  // Pages that best_ranked_rows computed so far, and the phrases it did not walk for them.
  uint64_t pages_by_terms() const { return pages_by_terms_; }
  uint64_t phrases_not_walked() const { return phrases_not_walked_; }

  struct Lengths;
  struct QueryState;
  // Called by the auxiliary function at the first row of a query: true when the lengths in
  // memory are those of the connection's view now.
  bool ready_for_query(sqlite3* db);
  // The length of a row, or -1 when memory does not hold it.
  int64_t length(int64_t rowid) const;
  void count(bool from_memory) { (from_memory ? from_memory_ : from_index_) += 1; }
  void count_page(size_t not_walked) {
    ++pages_by_terms_;
    phrases_not_walked_ += not_walked;
  }

  // Answers read from the index and kept while it stays as it is: counts (by the text of their
  // query). Any change of an item row (by this connection, committed or
  // not, or a commit of another) drops them; inside a transaction nothing is kept or answered.
  // Called on the attached connection by the holder of the lock.
  //
  // An answer is kept only with the state it was read in: the caller takes the stamp before its
  // query and hands it back with the answer, which is kept only when the index is still at that
  // stamp (another connection may commit between the query and the keep).
  struct Stamp {
    int64_t data_version = -1;
    uint64_t changes = 0;
    bool operator==(const Stamp&) const = default;
  };
  // The index's state now; none inside a transaction or when it cannot be read.
  std::optional<Stamp> stamp(sqlite3* db);
  std::optional<int64_t> kept_count(const Stamp& now, const std::string& query) const;
  void keep_count(sqlite3* db, const Stamp& read_at, const std::string& query, int64_t count);

 private:
  DocLengths() = default;
  void start_load(std::string path);
  bool catch_up(sqlite3* db);
  // Drops the answers kept unless the index is still at `read_at` (stamped with it then): false
  // when an answer read at `read_at` must not be kept.
  bool keep_at(sqlite3* db, const Stamp& read_at);

  struct Kept {
    Stamp stamp;
    std::unordered_map<std::string, int64_t> counts;
  } kept_;

  std::shared_ptr<struct ChangedRows> changed_;
  std::unique_ptr<Lengths> lengths_;
  std::mutex loaded_mu_;
  std::unique_ptr<Lengths> loaded_;
  std::thread loader_;
  std::atomic<bool> stop_{false};
  int64_t data_version_ = -1;
  uint64_t from_memory_ = 0, from_index_ = 0;
  uint64_t pages_by_terms_ = 0, phrases_not_walked_ = 0;
};

struct Library;
// Attaches the lengths to a library just opened. Without them (a failure writes a line on
// standard error) bm25_cached is not registered and the queries rank by FTS5's own rank.
void attach_doc_lengths(Library& library);
// The rank expression the full-text queries of this library order by.
const char* rank_expression(const Library& library);

// The `limit` best rows (all of them when limit < 0) matching any of `phrases` (FTS5 phrases,
// quoted), but row `excluded`, in the order "ORDER BY <rank_expression> LIMIT ?" gives the match
// of the phrases joined by " OR ": by rank, equal ranks by row id. The ranks are computed in
// memory, phrase by phrase, and phrases that cannot change the page are read only for the rows
// whose order they could change. None when the ranks cannot come from memory (no lengths attached
// or not loaded yet, inside a transaction): the caller then asks SQL.
Result<std::optional<std::vector<int64_t>>> best_ranked_rows(const Library& library,
                                                             const std::vector<std::string>& phrases, int64_t limit,
                                                             std::optional<int64_t> excluded);

// The number of rows matching a phrase, as kept while the index is unchanged (by the ranking's
// walks or by keep_phrase_rows); none when not known exactly at `now` (DocLengths::stamp). A
// count is kept with the stamp taken before the query that counted it.
std::optional<int64_t> kept_phrase_rows(const Library& library, const DocLengths::Stamp& now,
                                        const std::string& phrase);
void keep_phrase_rows(const Library& library, const DocLengths::Stamp& read_at, const std::string& phrase,
                      int64_t rows);

}  // namespace pebblenook
