#include "app/commands/tag_rename.h"

#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/command_trace.h"
#include "app/jobs/hold_budget.h"
#include "app/jobs/item_changes.h"
#include "library/item_change.h"
#include "library/library_path.h"

namespace pebblenook {

const char* const ITEM_TAGS_AFTER = "SELECT id, tags FROM items WHERE id > ?1 ORDER BY id";

namespace {

struct TagPage {
  std::vector<std::string> ids;  // of the items that carry the tag
  std::string last;              // the last id read
  bool done = false;             // no items after it
};

// The items after `after`, in id order, read for one hold's budget; nothing when another library
// is open now.
Result<std::optional<TagPage>> next_tag_page(App& app, const std::string& root, const std::string& after,
                                             const std::string& tag) {
  auto lock = app.state.lock();
  if (!same_path(lock->root, root)) return std::optional<TagPage>{};
  const HoldBudget budget(app.state);
  auto rows = lock->db.prepare_kept(ITEM_TAGS_AFTER);
  if (!rows) return make_error(rows.error());
  rows->bind(1, after);
  TagPage page;
  page.last = after;
  for (;;) {
    auto row = rows->step();
    if (!row) return make_error(row.error());
    if (!*row) {
      page.done = true;
      break;
    }
    page.last = rows->column_text(0);
    if (carries_tag(rows->column_text(1), tag)) page.ids.push_back(page.last);
    if (budget.spent()) break;
  }
  return std::optional<TagPage>(std::move(page));
}

}  // namespace

Result<TagRename> rename_tag_in_holds(App& app, std::string_view from, std::string_view to) {
  const command_trace::Label traced("tag-rename");
  auto edit = tag_rename_edit(from, to);
  if (!edit) return make_error(edit.error());
  const std::string root = app.state.lock()->root;
  TagRename renamed;
  std::optional<std::string> failure;
  for (std::string after;;) {
    auto page = next_tag_page(app, root, after, edit->remove_tags);
    if (!page) return make_error(page.error());
    if (!*page) return renamed;  // another library was opened: its spaces are not this one's
    std::vector<PreparedItemChange> changes;
    for (const std::string& id : (*page)->ids) {
      std::optional<std::string> refused;
      auto prepared = PreparedItemChange::prepare(root, id, [&](ItemFile& item) {
        auto changed = apply_bulk_edit(item, *edit);
        if (!changed) refused = changed.error();
        return changed && *changed;
      });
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
    if (same_path(lock->root, root))
      renamed.spaces_error = rename_tag_in_spaces(root, edit->remove_tags, edit->add_tags);
  }
  if (failure) return make_error(*failure);
  return renamed;
}

}  // namespace pebblenook
