// Where an item file lives, and reading one.
#include "core/files.h"
#include "markdown/item_file.h"
#include "markdown/stamped_read.h"

namespace pebblenook {

Result<std::string> item_file_path(const std::string& root, std::string_view id) {
  // Stricter than a plain file name: an id such as "a..b" is refused as well.
  if (!is_plain_file_name(id) || id.find("..") != std::string_view::npos)
    return make_error("invalid item id '" + std::string(id) + "'");
  std::string path = root;
  // An empty root gets no slash, so the path stays relative, "items/<id>.md", instead of starting
  // at "/".
  if (!path.empty() && path.back() != '/') path += '/';
  path += "items/";
  path += id;
  path += ".md";
  return path;
}

Result<ItemFile> read_item_file(const std::string& root, std::string_view id) {
  auto path = item_file_path(root, id);
  if (!path) return make_error(path.error());
  auto read = read_stamped_item_text(root, *path);
  if (!read) return make_error(read.error());
  // The file's modification time stands in as the creation time when the front matter has no
  // "created" date that can be read.
  return parse_item_markdown(read->text, read->stamp.mtime);
}

}  // namespace pebblenook
