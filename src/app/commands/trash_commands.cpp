/*
 * Runs the trash commands on the library under the app state lock and turns what comes back into
 * JSON. Ids are read before the lock is taken, so a malformed call never waits for it. The
 * handlers for lists of ids pass FolderSync::by_caller, which makes them responsible for calling
 * sync_trash_folders before they return, on the failure path too.
 */
#include "app/commands/trash_commands.h"

#include "app/app.h"
#include "app/commands/command_table.h"
#include "library/trash.h"

namespace pebblenook {

namespace {

using Answer = Result<nlohmann::ordered_json>;

Answer trash_item(App& app, const CommandArgs& args) {
  auto id = args.text("id");
  if (!id) return Error{id.error()};
  auto locked = app.state.lock();
  auto name = trash_item_files(locked.library(), *id, app.clock);
  if (!name) return Error{name.error()};
  return nlohmann::ordered_json(*name);
}

// Ids that cannot be trashed are left out of the answer without a word.
Answer trash_items(App& app, const CommandArgs& args) {
  auto ids = args.texts("ids");
  if (!ids) return Error{ids.error()};
  // Of three ids where the second fails, two names come back, so positions in the answer need not
  // match those in the request.
  auto names = nlohmann::ordered_json::array();
  auto locked = app.state.lock();
  // The folders are synced once for the batch: two syncs per item would hold the lock for
  // seconds over a large selection.
  for (const auto& id : *ids)
    if (auto name = trash_item_files(locked.library(), id, app.clock, FolderSync::by_caller)) names.push_back(*name);
  // Reached even when some ids failed, and still under the lock, which is released only on return.
  sync_trash_folders(locked.library());
  return names;
}

Answer restore_item(App& app, const CommandArgs& args) {
  auto id = args.text("id");
  if (!id) return Error{id.error()};
  auto locked = app.state.lock();
  auto restored = restore_item_from_trash(locked.library(), *id, app.clock);
  if (!restored) return Error{restored.error()};
  return nlohmann::ordered_json(*restored);
}

// Stops at the first failure; the items restored before it stay restored.
Answer restore_items(App& app, const CommandArgs& args) {
  auto ids = args.texts("ids");
  if (!ids) return Error{ids.error()};
  auto restored_ids = nlohmann::ordered_json::array();
  auto locked = app.state.lock();
  for (const auto& id : *ids) {
    auto restored = restore_item_from_trash(locked.library(), id, app.clock, FolderSync::by_caller);
    // With ids a, b and c and a failure at b, a stays restored, c is never tried, and the answer
    // is the error alone, without the id of a.
    if (!restored) {
      sync_trash_folders(locked.library());  // the ones restored before it stay restored
      return Error{restored.error()};
    }
    restored_ids.push_back(*restored);
  }
  sync_trash_folders(locked.library());
  return restored_ids;
}

Answer list_trash(App& app, const CommandArgs&) {
  // Only the read needs the lock; the rows are turned into JSON after it is released.
  auto items = [&] {
    auto locked = app.state.lock();
    return read_trash_items(locked.library());
  }();
  if (!items) return Error{items.error()};
  auto out = nlohmann::ordered_json::array();
  for (const auto& item : *items) out.push_back(item_to_json(item));
  return out;
}

Answer purge_item(App& app, const CommandArgs& args) {
  auto id = args.text("id");
  if (!id) return Error{id.error()};
  auto locked = app.state.lock();
  if (auto purged = purge_item_files(locked.library(), *id); !purged) return Error{purged.error()};
  // There is nothing to report about a purged item, so success is a JSON null, while failure
  // travels as an Error.
  return nlohmann::ordered_json(nullptr);
}

Answer empty_trash(App& app, const CommandArgs&) {
  auto locked = app.state.lock();
  auto count = purge_all_trash(locked.library());
  if (!count) return Error{count.error()};
  return nlohmann::ordered_json(*count);
}

}  // namespace

// The commands that can move or purge many items in one call are added as async, the single-item
// ones and the listing as sync.
void register_trash_commands(CommandTable& table) {
  table.add_sync("trash_item", trash_item);
  table.add_async("trash_items", trash_items);
  table.add_sync("restore_item", restore_item);
  table.add_async("restore_items", restore_items);
  table.add_sync("list_trash", list_trash);
  table.add_sync("purge_item", purge_item);
  table.add_async("empty_trash", empty_trash);
}

}  // namespace pebblenook
