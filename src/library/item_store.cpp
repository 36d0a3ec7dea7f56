#include "library/item_store.h"

#include <sys/stat.h>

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

Result<bool> rewrite_item_text(Library& library, std::string_view id, const ItemTextChange& change) {
  auto path = item_file_path(library.root, id);
  if (!path) return make_error(path.error());
  // A link in items/ may lead elsewhere in the library (written through), never out of it.
  if (auto target = replacement_target(*path);
      target && *target != *path && link_leads_out_of_library(library.root, *target, *path))
    return make_error(LINK_LEADS_OUT);
  for (int round = 0; round < ITEM_REWRITE_ROUNDS; ++round) {
    auto read = read_stamped_item_text(library.root, *path);
    if (!read) return make_error(read.error());
    auto text = change(*read);
    if (!text) return make_error(text.error());
    if (!*text) return false;
    auto written = replace_file_if_unchanged(*path, **text, read->version);
    if (!written) return make_error(written.error());
    if (!*written) continue;  // another program saved since the read: again from its text
    const FileStamp stamp = file_stamp_of(**written);
    if (auto indexed = index_item(library, id, parse_item_markdown(**text, stamp.mtime), stamp); !indexed)
      return make_error(indexed.error());
    return true;
  }
  return make_error(ITEM_KEPT_CHANGING);
}

Result<bool> rewrite_item_file(Library& library, std::string_view id, const ItemFileChange& change) {
  return rewrite_item_text(library, id, [&](const StampedItemText& now) -> Result<std::optional<std::string>> {
    ItemFile item = parse_item_markdown(now.text, now.stamp.mtime);
    auto changed = change(item);
    if (!changed) return make_error(changed.error());
    if (!*changed) return std::optional<std::string>();
    return std::optional<std::string>(render_item_markdown(item));
  });
}

Status store_item_file(Library& library, std::string_view id, const ItemFile& item) {
  auto path = item_file_path(library.root, id);
  if (!path) return make_error(path.error());
  struct stat st {};
  if (::lstat(path->c_str(), &st) != 0 && errno == ENOENT) {
    auto created = store_new_item_file(library, id, item);
    if (!created) return make_error(created.error());
    if (*created) return {};
    // Another program made the file a moment ago: written over as it is now, below.
  }
  auto stored = rewrite_item_file(library, id, [&](ItemFile& now) -> Result<bool> {
    now = item;
    return true;
  });
  if (!stored) return make_error(stored.error());
  return {};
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
