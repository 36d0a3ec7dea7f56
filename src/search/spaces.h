#pragma once
// Spaces: saved searches and collections, kept as one list in "spaces.json" in the library folder.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "search/filter.h"

namespace pebblenook {

struct Space {
  std::string id;
  std::string name;
  Filter filter;
  bool manual = false;  // a collection rather than a saved search

  bool operator==(const Space&) const = default;
};

// Reads a list of spaces from a JSON value (the file's content or the set_spaces argument): an
// array of space objects or arrays; the error is the reader's detail.
Result<std::vector<Space>> deserialize_spaces(const nlohmann::json& value);
// The list as get_spaces answers it and the file holds it (filters without tz).
nlohmann::ordered_json spaces_json(const std::vector<Space>& spaces);
// The exact bytes of spaces.json: two-space indentation, "[]" for none, no final line break.
std::string render_spaces_file(const std::vector<Space>& spaces);

// The list in file order; an absent file is the empty list.
Result<std::vector<Space>> load_spaces(const std::string& library_root);
Status save_spaces(const std::string& library_root, const std::vector<Space>& spaces);

}  // namespace pebblenook
