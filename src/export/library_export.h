#pragma once
// The library written out as a browser bookmark file (Netscape format) or as a JSON array of every
// item in full.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "library/item.h"

namespace pebblenook {

struct Library;

// "&", "<", ">" and the double quote as entities, in that order; everything else unchanged.
std::string escape_html(std::string_view text);
// Every item as its Item record, pretty-printed with two spaces per level.
std::string write_items_json(const std::vector<Item>& items);
// The bookmark file of the items that carry a URL; count receives how many were written.
std::string write_bookmarks_html(const std::vector<Item>& items, uint64_t& count);
// Writes every item, newest first, to path: "json" as JSON, any other format as a bookmark file.
// Answers the number of items written.
Result<uint64_t> write_export(const Library& library, const std::string& path, std::string_view format);

}  // namespace pebblenook
