/*
 * Walks the items page by page in id order, prepares the new files of those carrying the tag, and
 * publishes each page before the next is read. The saved spaces follow once the walk is complete.
 * The root noted at the start ties all steps to one library, even if the user opens another
 * meanwhile.
 */
#include "app/commands/tag_rename.h"

#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/command_trace.h"
#include "app/commands/item_pages.h"
#include "app/jobs/item_changes.h"
#include "library/item_change.h"
#include "library/library_path.h"

namespace pebblenook {

const char* const ITEM_TAGS_AFTER = "SELECT id, tags FROM items WHERE id > ?1 ORDER BY id";

Result<TagRename> rename_tag_in_holds(App& app, std::string_view from, std::string_view to) {
  const command_trace::Label traced("tag-rename");
  auto edit = tag_rename_edit(from, to);
  if (!edit) return make_error(edit.error());
  const std::string root = app.state.lock()->root;
  TagRename renamed;
  std::optional<std::string> failure;
  for (std::string after;;) {
    auto page = next_item_page(app, root, ITEM_TAGS_AFTER, after,
                               [&](Stmt& row) { return carries_tag(row.column_text(1), edit->remove_tags); });
    if (!page) return make_error(page.error());
    if (!*page) return renamed;  // another library was opened: its spaces are not this one's
    std::vector<PreparedItemChange> changes;
    for (const std::string& id : (*page)->ids) {
      // The callback can only return whether the item changed, so the edit's error is carried out
      // through this variable.
      std::optional<std::string> refused;
      auto prepared = PreparedItemChange::prepare(root, id, [&](ItemFile& item) {
        auto changed = apply_bulk_edit(item, *edit);
        if (!changed) refused = changed.error();
        return changed && *changed;
      });
      // Only the first failure is kept, and the loop goes on so that one bad item does not stop
      // the others.
      if (!prepared && !failure) failure = prepared.error();
      if (refused && !failure) failure = refused;
      if (prepared && *prepared) changes.push_back(std::move(**prepared));
    }
    for (bool published : publish_item_changes(app, root, changes)) renamed.changed += published ? 1 : 0;
    if ((*page)->done) break;
    after = (*page)->last;
  }
  {
    auto lock = app.state.lock();
    // Compared again because the library may have been switched since the last page; its spaces
    // are then left alone.
    if (same_path(lock->root, root))
      renamed.spaces_error = rename_tag_in_spaces(root, edit->remove_tags, edit->add_tags);
  }
  // Looked at last, so a failed item does not keep the spaces from following. With nine items
  // renamed and one unreadable, the answer is that error, not the count.
  if (failure) return make_error(*failure);
  return renamed;
}

}  // namespace pebblenook
