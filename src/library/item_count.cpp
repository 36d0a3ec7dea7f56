/*
 * Reads the stored item total through the library's own connection as one integer.
 */
#include "library/item_count.h"

#include "library/library.h"

namespace pebblenook {

const char* const ITEM_COUNT = "SELECT items FROM item_count";

Result<int64_t> item_count_query(const Library& library) { return library.db.query_int(ITEM_COUNT); }

}  // namespace pebblenook
