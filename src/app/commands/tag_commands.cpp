/*
 * Turns the arguments of three tag commands into library calls and the results into JSON. A
 * handler that takes arguments reads them first, so a missing or malformed one is answered before
 * the library is touched. The two handlers that change items announce it once their work is done,
 * outside any lock taken here; the counting one only reads.
 */
#include "app/commands/tag_commands.h"

#include "app/app.h"
#include "app/commands/command_table.h"
#include "app/commands/tag_rename.h"
#include "app/jobs/items_changed.h"
#include "app/tag_table_read.h"
#include "library/index_sync.h"
#include "library/tag_counts.h"
#include "search/bulk_edit.h"

namespace pebblenook {

namespace {

using Answer = Result<nlohmann::ordered_json>;

Answer rename_tag(App& app, const CommandArgs& args) {
  auto from = args.text("from");
  if (!from) return Error{from.error()};
  auto to = args.text("to");
  if (!to) return Error{to.error()};
  auto renamed = rename_tag_in_holds(app, *from, *to);
  // A refusal has changed nothing, so it skips the announcement that other errors still go
  // through.
  if (!renamed && renamed.error() == RENAME_REFUSED) return Error{renamed.error()};
  // The items are committed even when the spaces or an item could not follow: the views and the
  // jobs must hear of them before the error is answered.
  announce_items_changed(app, ItemsChangedEvent{std::nullopt, false, 0, true});
  if (!renamed) return Error{renamed.error()};
  if (renamed->spaces_error) return Error{*renamed->spaces_error};
  return nlohmann::ordered_json(renamed->changed);
}

Answer edit_items(App& app, const CommandArgs& args) {
  auto ids = args.texts("ids");
  if (!ids) return Error{ids.error()};
  auto value = args.value("edit");
  if (!value) return Error{value.error()};
  auto edit = deserialize_bulk_edit(**value);
  if (!edit) return args.invalid("edit", edit.error());
  // The lock lives only inside this lambda, so the announcement below is made after it is
  // released.
  auto changed = [&] {
    auto locked = app.state.lock();
    return retag_items(locked.library(), *ids, *edit);
  }();
  if (!changed) return Error{changed.error()};
  announce_items_changed(app, ItemsChangedEvent{std::nullopt, false, 0, true});
  return nlohmann::ordered_json(*changed);
}

Answer tag_counts(App& app, const CommandArgs&) {
  auto rows = read_tag_table(app);
  if (!rows) return Error{rows.error()};
  // Made an array up front, so a library with no tags to count answers [] rather than null.
  auto out = nlohmann::ordered_json::array();
  for (const auto& c : count_tags(*rows)) out.push_back(nlohmann::ordered_json{{"tag", c.tag}, {"count", c.count}});
  return out;
}

}  // namespace

void register_tag_commands(CommandTable& table) {
  table.add_async("rename_tag", rename_tag);
  table.add_async("edit_items", edit_items);
  table.add_sync("tag_counts", tag_counts);
}

}  // namespace pebblenook
