#pragma once
// A library folder path as its parts: what names its index database and what tells two spellings
// of the same folder apart.
#include <string>
#include <string_view>
#include <vector>

namespace pebblenook {

// The non-empty parts between "/" separators, with a "." directly after a separator left out
// (so "/a/b", "/a/b/" and "/a/./b" give the same parts). A leading "." stays.
std::vector<std::string_view> path_components(std::string_view path);

// Equal when both are absolute or both relative and their parts are equal.
bool same_path(std::string_view a, std::string_view b);

// "index-" + 16 lowercase hex digits of SipHash-1-3 (zero keys) over the parts + ".db".
std::string index_file_name(const std::string& root);

}  // namespace pebblenook
