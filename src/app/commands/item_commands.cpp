#include "app/commands/item_commands.h"

#include "app/app.h"
#include "app/commands/command_table.h"
#include "app/jobs/items_changed.h"
#include "library/index_sync.h"
#include "library/item.h"
#include "library/item_edit.h"

namespace pebblenook {

namespace {

using Answer = Result<nlohmann::ordered_json>;

Answer get_item(App& app, const CommandArgs& args) {
  auto id = args.text("id");
  if (!id) return Error{id.error()};
  auto item = [&] {
    auto locked = app.state.lock();
    return load_item_full(locked.library(), *id);
  }();
  if (!item) return Error{item.error()};
  return item_to_json(*item);
}

Answer update_item(App& app, const CommandArgs& args) {
  auto id = args.text("id");
  if (!id) return Error{id.error()};
  auto value = args.value("patch");
  if (!value) return Error{value.error()};
  auto patch = deserialize_patch(**value);
  if (!patch) return args.invalid("patch", patch.error());
  auto locked = app.state.lock();
  if (auto applied = apply_patch(locked.library(), *id, *patch); !applied) return Error{applied.error()};
  return nlohmann::ordered_json(nullptr);
}

Answer toggle_task(App& app, const CommandArgs& args) {
  auto id = args.text("id");
  if (!id) return Error{id.error()};
  auto index = args.uint64("index");
  if (!index) return Error{index.error()};
  {
    auto locked = app.state.lock();
    if (auto toggled = toggle_task_in_file(locked.library(), *id, *index); !toggled) return Error{toggled.error()};
  }
  announce_items_changed(app, ItemsChangedEvent{std::nullopt, false, 0, true});
  return nlohmann::ordered_json(nullptr);
}

}  // namespace

void register_item_commands(CommandTable& table) {
  table.add_sync("get_item", get_item);
  table.add_sync("update_item", update_item);
  table.add_sync("toggle_task", toggle_task);
}

}  // namespace pebblenook
