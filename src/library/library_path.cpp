/*
 * Splits paths into parts and builds both the comparison and the index name on them, so doubled or
 * trailing slashes make no difference.
 */
#include "library/library_path.h"

#include <bit>
#include <cstdio>

#include "core/siphash.h"

namespace pebblenook {

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    if (i > start) parts.push_back(path.substr(start, i - start));
    start = i + 1;
    // A "." right after a separator (followed by another or by the end) names the same folder.
    std::string_view tail = path.substr(start);
    // Skipping the dot leaves an empty part, which is not pushed: in "/a/./b" start goes from 3 to
    // 4, where the next slash stands. A ".." stays a part.
    if (tail == "." || (tail.size() >= 2 && tail[0] == '.' && tail[1] == '/')) start += 1;
  }
  if (start < path.size()) parts.push_back(path.substr(start));
  return parts;
}

bool same_path(std::string_view a, std::string_view b) {
  bool abs_a = !a.empty() && a[0] == '/';
  bool abs_b = !b.empty() && b[0] == '/';
  return abs_a == abs_b && path_components(a) == path_components(b);
}

std::string index_file_name(const std::string& root) {
  SipHasher hasher(1, 3);
  uint64_t n = 0;
  for (std::string_view part : path_components(root)) {
    hasher.write(part);
    // Parts are hashed without separators, so their lengths are mixed in: "/ab/c" and "/a/bc"
    // differ only through n. Changing this gives existing libraries a new index name.
    n = std::rotr(n + part.size(), 2);
  }
  hasher.write_u64(n);
  char buf[40];
  std::snprintf(buf, sizeof buf, "index-%016llx.db", static_cast<unsigned long long>(hasher.finish()));
  return buf;
}

}  // namespace pebblenook
