#pragma once
// The tags in use in the indexed items, with how many items carry each, read from the table the
// index keeps of them (library/schema.cpp): one row per tag in use, none per item.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/result.h"

namespace pebblenook {

struct Library;

// A row of the kept tag table.
struct TagRow {
  std::string tag;
  uint64_t items = 0;
};

// Appends the rows whose tag comes after `after` in byte order, in that order, and asks `enough`
// after each row: true ends the read there. Answers whether the table was read to its end. The
// caller holds the AppState lock; a library of many different tags is read a hold at a time
// (app/tag_table_read.h), each hold going on after the last tag of the one before.
Result<bool> read_tag_rows(const Library& library, const std::string& after, const std::function<bool()>& enough,
                           std::vector<TagRow>& out);
// Its statement.
extern const char* const TAG_ROWS_AFTER;

struct TagCount {
  std::string tag;
  uint64_t count = 0;
};

// Every tag of the rows (split at Unicode white space, compared byte for byte) with its count,
// most used first, equal counts by ascending bytes. The index's tags are split at spaces; a row
// written with other white space between tags is split here.
std::vector<TagCount> count_tags(const std::vector<TagRow>& rows);

// The counts of the whole table read at once, for a caller that holds the lock anyway (tests).
Result<std::vector<TagCount>> tag_counts_query(const Library& library);

}  // namespace pebblenook
