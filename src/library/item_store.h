#pragma once
// Writing an item file together with its index row.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/files.h"
#include "core/result.h"
#include "library/library.h"
#include "markdown/item_file.h"
#include "markdown/stamped_read.h"

namespace pebblenook {

// What a rewrite makes of an item file's text as one read gave it: the new text; nullopt when there
// is nothing to write; an error to refuse the rewrite (nothing is written).
using ItemTextChange = std::function<Result<std::optional<std::string>>(const StampedItemText& now)>;
// The same on the record read from the text: edits it in place; false when there is nothing to write.
using ItemFileChange = std::function<Result<bool>(ItemFile& item)>;

// The rewrite went round this many times, the file changed by another program each time before the
// new text could take its name.
inline constexpr int ITEM_REWRITE_ROUNDS = 8;
inline constexpr const char* ITEM_KEPT_CHANGING = "The item file kept changing while it was being saved";

// The one way the program rewrites an existing item file, judged against the file at the instant
// the new text lands: the file is read once, `change` makes the new text from that read, and the
// text is written and synced under "<name>.tmp" and takes the file's name only while the file is
// still the version read (replace_if_unchanged). When another program saved meanwhile, the write
// is redone from the file's new text: `change` runs again on it (a tick goes to its box again; an
// edit made on older text refuses), up to ITEM_REWRITE_ROUNDS times. The row is made of the text
// written, under the stamp of the file written. A link in items/ is written through to its target,
// never out of the library; the file keeps its mode. Answers whether a text was written.
Result<bool> rewrite_item_text(Library& library, std::string_view id, const ItemTextChange& change);
// rewrite_item_text through the record: the file is read into an ItemFile, changed and written
// whole (render_item_markdown).
Result<bool> rewrite_item_file(Library& library, std::string_view id, const ItemFileChange& change);

// Writes the whole record as the item's file: a new file where none stands; over the file as it is
// now otherwise (judged as above, so it is never written over a text it was not given). For records
// made whole by the caller; an edit of what the file holds goes through rewrite_item_file.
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
