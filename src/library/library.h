#pragma once
// The open library: its folder and the connection to its index database.
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/result.h"
#include "library/db.h"
#include "library/index_checkpoints.h"
#include "library/library_path.h"

namespace pebblenook {

inline constexpr int SCHEMA_VERSION = 7;

class VectorIndex;  // search/vector_index.h
class DocLengths;   // search/fts_rank.h

struct Library {
  std::string root;  // the folder exactly as the caller gave it
  Db db;
  // What search keeps in memory for this library, once search has attached it; without it
  // every search reads through SQL.
  std::shared_ptr<VectorIndex> vectors;
  std::shared_ptr<DocLengths> doc_lengths;
  // Copies the index's write-ahead log back into its file outside the commits (and so outside the
  // library lock); holds a share of db.
  std::shared_ptr<IndexCheckpoints> checkpoints;
};

enum class IndexSync {
  now,    // the index is synced with the item files before open_library answers
  later,  // the caller syncs it and removes the leftover temporary files (the start does both, once
          // the window shows the index as it was left)
};

// Creates items/, assets/ and trash/ if needed, opens (or creates) the folder's index in
// data_dir, brings the schema to SCHEMA_VERSION, registers color_near and syncs the index. A
// damaged index (not a database, cut short, malformed) is moved aside with the clock's date in its
// name and rebuilt from the item files, with one line on standard error; one whose damage only
// the sync finds is the caller's to rebuild when the sync comes later (is_damaged_index_error).
Result<Library> open_library(std::string root, const std::string& data_dir, const Clock& clock = system_clock(),
                             IndexSync sync = IndexSync::now);

// A crash between writing an item file's temporary sibling and its rename leaves "<id>.md.tmp" in
// items/ or trash/ (and "spaces.json.tmp" or "rules.json.tmp" at the top); nothing reads those, so
// they would pile up in the user's folder (and their sync clients). Finding them lists the folders;
// removing them passes by the files a writer of this process has under way.
std::vector<std::string> find_leftover_temporary_files(const std::string& root);
void remove_leftover_temporary_files(const std::vector<std::string>& paths);

// SQLite's own words for an index file that is not (or no longer) a whole database.
bool is_damaged_index_error(const std::string& error);

Status register_color_near(const Db& db);

// Syncs the index with items/; answers the number of rows changed.
Result<int64_t> initial_sync(Library& library);

}  // namespace pebblenook
