#include "app/commands/item_commands.h"

#include <sys/stat.h>

#include <cerrno>

#include "app/app.h"
#include "app/commands/command_table.h"
#include "app/jobs/items_changed.h"
#include "core/json_errors.h"
#include "app/jobs/jobs.h"
#include "library/index_sync.h"
#include "library/item.h"
#include "library/item_edit.h"
#include "library/item_store.h"
#include "markdown/item_file.h"

namespace pebblenook {

namespace {

using Answer = Result<nlohmann::ordered_json>;

// An edit of an item whose file another program deleted or moved away.
constexpr const char* ITEM_GONE = "This item's file is gone";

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

// The window's view of the item, when it sent one: absent or null for callers that send none.
const nlohmann::json* sent_base(const CommandArgs& args) {
  auto base = args.value("base");
  return base && !(*base)->is_null() ? *base : nullptr;
}

// A refused edit leaves the file as it is; the index is brought up to it, so that the window, told
// of the change, reads what the file now holds. An edit of an item whose file another program
// deleted or renamed is answered ITEM_GONE, and a rescan tells the window what became of it.
Error refused(App& app, std::string_view id, const std::string& error) {
  if (error != EDIT_CONFLICT) {
    bool gone = [&] {
      auto locked = app.state.lock();
      auto path = item_file_path(locked->root, id);
      // Gone: the index knows the item and its name leads nowhere. An id the index does not know,
      // or any other failure to look, is answered as it was.
      struct stat st {};
      return path && ::lstat(path->c_str(), &st) != 0 && errno == ENOENT && load_item(locked.library(), id);
    }();
    if (gone) {
      app.jobs.start(app, JobId::Rescan);
      return Error{ITEM_GONE};
    }
  }
  if (error == EDIT_CONFLICT) {
    bool reindexed = [&] {
      auto locked = app.state.lock();
      return bool(reindex_item_file(locked.library(), id));
    }();
    if (reindexed) announce_items_changed(app, ItemsChangedEvent{std::nullopt, false, 0, true});
  }
  return Error{error};
}

Answer update_item(App& app, const CommandArgs& args) {
  auto id = args.text("id");
  if (!id) return Error{id.error()};
  auto value = args.value("patch");
  if (!value) return Error{value.error()};
  auto patch = deserialize_patch(**value);
  if (!patch) return args.invalid("patch", patch.error());
  std::optional<Patch> base;
  if (const auto* sent = sent_base(args)) {
    auto decoded = deserialize_patch(*sent);
    if (!decoded) return args.invalid("base", decoded.error());
    base = std::move(*decoded);
  }
  Status applied = [&] {
    auto locked = app.state.lock();
    return apply_patch(locked.library(), *id, *patch, base ? &*base : nullptr);
  }();
  if (!applied) return refused(app, *id, applied.error());
  return nlohmann::ordered_json(nullptr);
}

Answer toggle_task(App& app, const CommandArgs& args) {
  auto id = args.text("id");
  if (!id) return Error{id.error()};
  auto index = args.uint64("index");
  if (!index) return Error{index.error()};
  std::optional<std::string> base;
  if (const auto* sent = sent_base(args)) {
    if (!sent->is_string()) return args.invalid("base", invalid_type(*sent, "a string"));
    base = sent->get<std::string>();
  }
  std::optional<bool> seen;
  if (auto sent = args.value("checked"); sent && !(*sent)->is_null()) {
    if (!(*sent)->is_boolean()) return args.invalid("checked", invalid_type(**sent, "a boolean"));
    seen = (*sent)->get<bool>();
  }
  Status toggled = [&] {
    auto locked = app.state.lock();
    return toggle_task_in_file(locked.library(), *id, *index, base, seen);
  }();
  if (!toggled) return refused(app, *id, toggled.error());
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
