#pragma once
// Writing many index rows while others wait for the library lock: the item files are read before
// the lock is taken, the index is read and written in short holds, and the statements written
// for every item are prepared once for a run of items rather than once each.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "library/index_sync.h"
#include "library/library.h"
#include "markdown/item_file.h"

namespace pebblenook {

// Appends the stamps of the rows whose id sorts after `after`, in id order, until all are read
// (answers true) or `until` has passed (false: go on after the last id appended).
Result<bool> read_index_stamps_after(const Library& library, const std::string& after,
                                     std::chrono::steady_clock::time_point until, IndexStamps& out);

// What an index row holds beyond the item's own fields.
struct DerivedColumns {
  std::string url_key, domain, colors, spaces;
  int64_t words = 0;
  double aspect = 0;
};

// An item file read and parsed ahead of its writing, so that the writing under the library lock
// does not wait for the disk.
struct ReadItemFile {
  std::string id;
  ListedFile file;
  std::optional<std::string> failure;  // it could not be read (said when its row would be written)
  ItemFile item;
  DerivedColumns derived;
  size_t text_bytes = 0;  // the row's text, which is most of what writing it costs
};
// Reads and parses the files (a long list on a few threads). Never fails: a file that cannot be
// read carries its failure.
std::vector<ReadItemFile> read_item_files(const std::string& root,
                                          std::vector<std::pair<std::string, ListedFile>> files);
// Writes the rows of the read files into the index, in one transaction, under the caller's lock.
// Each file is looked at again first: one whose row already has the file's stamp (a save or an
// edit wrote it since) is left as it is, and one changed since it was read is read again here.
// Answers the rows changed.
Result<int64_t> write_read_item_files(Library& library, std::span<ReadItemFile> files);

// While one lives on a thread, index_item on its connection reuses the statements it prepared the
// first time instead of preparing them again for every item (parsing the insert and its triggers
// was a sixth of an import's time). Open one around a run of items written under one hold of the
// lock; the statements are finalised when it ends.
class KeptIndexStatements {
 public:
  explicit KeptIndexStatements(const Db& db);
  ~KeptIndexStatements();
  KeptIndexStatements(const KeptIndexStatements&) = delete;
  KeptIndexStatements& operator=(const KeptIndexStatements&) = delete;

  // The statement of this text kept by the innermost one open on this thread for db, reset and
  // unbound; nullptr when there is none (the caller prepares its own).
  static sqlite3_stmt* kept(const Db& db, std::string_view sql);

 private:
  sqlite3* db_;
  KeptIndexStatements* outer_;
  std::vector<std::pair<std::string, sqlite3_stmt*>> statements_;
};

}  // namespace pebblenook
