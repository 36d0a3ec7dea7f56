// Writing an item file together with its index row.
#include "core/files.h"
#include "library/index_sync.h"
#include "library/library.h"
#include "markdown/item_file.h"

namespace pebblenook {

Status store_item_file(Library& library, std::string_view id, const ItemFile& item) {
  auto path = item_file_path(library.root, id);
  if (!path) return make_error(path.error());
  // A link in items/ may lead elsewhere in the library (written through), never out of it.
  if (auto target = replacement_target(*path); target && *target != *path &&
                                               link_leads_out_of_library(library.root, *target, *path))
    return make_error(LINK_LEADS_OUT);
  const std::string text = render_item_markdown(item);
  if (auto written = write_file_replacing(*path, text); !written) return written;
  auto stamp = file_stamp(*path);
  if (!stamp) return make_error(stamp.error());
  // Index what a later read of the file gives, not the caller's record.
  const ItemFile reread = parse_item_markdown(text, stamp->mtime);
  return index_item(library, id, reread, *stamp);
}

}  // namespace pebblenook
