#pragma once
// Writing many index rows while others wait for the library lock: the item files are read before
// the lock is taken, and the index is read and written in short holds.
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

// A sync that writes many rows in short holds leaves a small full-text segment at each hold's
// commit, and the full-text table merges its segments as rows come: four at a time, and a whole
// level at once when it reaches sixteen (one such merge held the lock for over a second). While
// merges are deferred, segments wait until a level holds sixteen and then go in one merge, done a
// little at each commit, which at 100,000 rows halved the time of writing them. The settings are
// kept in the index, so a sync cut short leaves them deferred and the next sync ends them.
Status defer_full_text_merges(Library& library);
// Whether merges were deferred by a sync that has not ended them yet.
Result<bool> full_text_merges_deferred(const Library& library);
// Does about `pages` pages of the merges left (by a sync, or by the commits since the last merges);
// answers whether any is left. Once none is after a sync, end_deferred_merges puts the everyday
// settings in place: the table merges nothing inside a commit, and merge_full_text, in holds of its
// own, does the merges (an index from before them gets them at its first sync).
Result<bool> merge_full_text(Library& library, int64_t pages);
Status end_deferred_merges(Library& library);

}  // namespace pebblenook
