#pragma once
// The item record the front end and the extension see, built from an index row.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "library/db.h"

namespace pebblenook {

struct Library;

struct Item {
  std::string id;
  std::string kind;
  std::string url;
  std::string domain;
  std::string title;
  std::string description;
  std::string content;
  std::string note;
  std::string tags;
  std::string image_url;
  std::string video;
  std::string image_path;
  std::vector<std::string> colors;
  double aspect = 0;
  std::vector<float> margins;
  bool favorite = false;
  int64_t words = 0;
  std::string ocr;
  std::string link_status;
  int64_t created_at = 0;
  std::string status;
  double progress = 0;
  std::vector<std::string> spaces;
  std::string file_path;
};

// The select list of every item query (without the content column, which each query adds).
extern const char* const ITEM_COLUMNS;

Result<Item> item_from_row(const Library& library, const Stmt& row);
// The JSON object with the 24 keys in field order; floats in their shortest round-trip spelling
// (margins as 32-bit floats), a non-finite float as null.
nlohmann::ordered_json item_to_json(const Item& item);
// item_to_json as text.
std::string serialize_item(const Item& item);
Result<Item> load_item(const Library& library, std::string_view id);       // body cut to 600 chars
Result<Item> load_item_full(const Library& library, std::string_view id);  // whole body
// The earlier item of a kind with a URL key: "+kind" keeps the planner on items_url_key, since the
// index on (kind, favorite) looks as selective to it without statistics and reads every bookmark.
extern const char* const BOOKMARK_BY_URL_KEY;  // ?1 the key
extern const char* const PDF_BY_URL_KEY;       // ?1 the key
Result<std::optional<std::string>> find_bookmark_by_url_key(const Library& library, std::string_view kind,
                                                            std::string_view url);
// (id, <root>/assets/<image_file>) for each row of a query selecting id and image_file (columns 0
// and 1); the first row that cannot be read ends the walk with its error.
Result<std::vector<std::pair<std::string, std::string>>> item_image_path(const Library& library, Stmt& rows);

}  // namespace pebblenook
