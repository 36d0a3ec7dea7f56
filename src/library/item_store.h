#pragma once
// Writing an item file together with its index row.
#include <string_view>

#include "core/files.h"
#include "core/result.h"
#include "library/library.h"
#include "markdown/item_file.h"

namespace pebblenook {

// Writes the file (render_item_markdown through write_file_replacing) and indexes the file as a
// read of it gives it afterwards.
Status store_item_file(Library& library, std::string_view id, const ItemFile& item);
// Writes a new item file under id, never over anything standing there, and indexes it: false when
// the name turned out to be taken (the caller tries the next one). With `staged` the file is only
// staged there, for the caller to publish before it commits the index.
Result<bool> store_new_item_file(Library& library, std::string_view id, const ItemFile& item,
                                 StagedFiles* staged = nullptr);

// Indexes the item file just published at path, as a read of it gives it now.
Status index_new_item_file(Library& library, std::string_view id, const std::string& path);

// Brings the index row of an item up to its file as it is now (changed by another program since the
// last scan); writes nothing to the file.
Status reindex_item_file(Library& library, std::string_view id);

}  // namespace pebblenook
