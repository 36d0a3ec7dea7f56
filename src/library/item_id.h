#pragma once
// Ids of new items (UTC creation time and a slug, unique against items/ and trash/) and the
// trash path of an id.
#include <string>
#include <string_view>

#include "core/files.h"
#include "core/result.h"
#include "markdown/item_file.h"

namespace pebblenook {

struct Library;

// Writes a copy of the item under a new id "YYYYMMDD-HHMMSS-slug" (with "-2", "-3"... while the
// name is taken in items/ or trash/, or staged) and answers that id. The caller holds the AppState
// lock. With `staged` the file is staged there for the caller to publish (store_item_file).
Result<std::string> create_item_file(Library& library, const ItemFile& item, StagedFiles* staged = nullptr);

// Lower-case ASCII letters and digits, one "-" per run of anything else, at most 40 characters.
std::string slugify(std::string_view text);

// <root>/trash/<id>.md, or "invalid item id '{}'".
Result<std::string> trash_file_path(const std::string& root, std::string_view id);

}  // namespace pebblenook
