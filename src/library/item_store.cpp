#include "library/item_store.h"

#include <cerrno>

#include "core/files.h"
#include "library/index_sync.h"
#include "library/library.h"
#include "markdown/item_file.h"

namespace pebblenook {

namespace {
// Index what a later read of the file gives, not the caller's record.
Status index_written(Library& library, std::string_view id, const std::string& path, const std::string& text) {
  auto stamp = file_stamp(path);
  if (!stamp) return make_error(stamp.error());
  const ItemFile reread = parse_item_markdown(text, stamp->mtime);
  return index_item(library, id, reread, *stamp);
}
}  // namespace

Status index_new_item_file(Library& library, std::string_view id, const std::string& path, const std::string& text) {
  return index_written(library, id, path, text);
}

Status reindex_item_file(Library& library, std::string_view id) {
  auto path = item_file_path(library.root, id);
  if (!path) return make_error(path.error());
  auto text = read_file_text(*path);
  if (!text) return make_error(text.error());
  return index_written(library, id, *path, *text);
}

Status store_item_file(Library& library, std::string_view id, const ItemFile& item) {
  auto path = item_file_path(library.root, id);
  if (!path) return make_error(path.error());
  // A link in items/ may lead elsewhere in the library (written through), never out of it.
  if (auto target = replacement_target(*path);
      target && *target != *path && link_leads_out_of_library(library.root, *target, *path))
    return make_error(LINK_LEADS_OUT);
  const std::string text = render_item_markdown(item);
  if (auto written = write_file_replacing(*path, text); !written) return written;
  return index_written(library, id, *path, text);
}

Result<bool> store_new_item_file(Library& library, std::string_view id, const ItemFile& item, StagedFiles* staged) {
  auto path = item_file_path(library.root, id);
  if (!path) return make_error(path.error());
  const std::string text = render_item_markdown(item);
  if (staged) {
    if (staged->holds(*path)) return false;
    auto temp = staged->stage(*path, text);
    if (!temp) return make_error(temp.error());
    // The rename that publishes the file keeps its time and size: the stamp is already known.
    if (auto indexed = index_written(library, id, *temp, text); !indexed) return make_error(indexed.error());
    return true;
  }
  // Published only where nothing stands: a sync client may have put a file there a moment ago.
  if (auto written = create_file_no_replace(*path, text); !written) {
    if (written.error() == os_error_text(EEXIST)) return false;
    return make_error(written.error());
  }
  if (auto indexed = index_written(library, id, *path, text); !indexed) return make_error(indexed.error());
  return true;
}

}  // namespace pebblenook
