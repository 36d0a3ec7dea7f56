#include "library/item_store.h"

#include <cerrno>

#include "core/files.h"
#include "library/index_sync.h"
#include "library/library.h"
#include "markdown/item_file.h"
#include "markdown/stamped_read.h"

namespace pebblenook {

namespace {
// Indexes what the file holds now, read back, under the stamp it had before that read: not the
// caller's record, and not the text just written under a stamp taken later, which may already be
// another program's write (the sync would then never read that write).
Status index_file_as_read(Library& library, std::string_view id, const std::string& path) {
  auto read = read_stamped_item_text(library.root, path);
  if (!read) return make_error(read.error());
  const ItemFile item = parse_item_markdown(read->text, read->stamp.mtime);
  return index_item(library, id, item, read->stamp);
}
}  // namespace

Status index_new_item_file(Library& library, std::string_view id, const std::string& path) {
  return index_file_as_read(library, id, path);
}

Status reindex_item_file(Library& library, std::string_view id) {
  auto path = item_file_path(library.root, id);
  if (!path) return make_error(path.error());
  return index_file_as_read(library, id, *path);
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
  return index_file_as_read(library, id, *path);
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
    if (auto indexed = index_file_as_read(library, id, *temp); !indexed) return make_error(indexed.error());
    return true;
  }
  // Published only where nothing stands: a sync client may have put a file there a moment ago.
  if (auto written = create_file_no_replace(*path, text); !written) {
    if (written.error() == os_error_text(EEXIST)) return false;
    return make_error(written.error());
  }
  if (auto indexed = index_file_as_read(library, id, *path); !indexed) return make_error(indexed.error());
  return true;
}

}  // namespace pebblenook
