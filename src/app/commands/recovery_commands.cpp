/*
 * Takes the page's unsaved typing into the app's draft store and later tells the page what was
 * recovered from it. While the user types, drafts are kept or dropped by item id. When a page
 * starts, leftover drafts are first turned into recovered copies and then listed; once the user
 * has seen the notice, the page sends those copies back to have them marked. The draft store also
 * holds the page-reloaded flag, which the notice reads and the seen command clears.
 */
#include "app/commands/recovery_commands.h"

#include <algorithm>

#include "app/app.h"
#include "app/commands/command_table.h"
#include "app/window_typing.h"
#include "core/json_errors.h"

namespace pebblenook {

namespace {

// Reads one entry of the list. A key that is absent leaves its field untouched and an unknown key
// is ignored, but a known key with any other type is an error: {"title": "A"} passes, {"title":
// "A", "tags": null} does not.
Result<TypedFields> typed_fields(const CommandArgs& args, const nlohmann::json& value) {
  if (!value.is_object()) return args.invalid("texts", invalid_type(value, "a map"));
  TypedFields typed;
  for (auto [key, field] : {std::pair{"title", &typed.title}, std::pair{"content", &typed.content},
                            std::pair{"note", &typed.note}, std::pair{"tags", &typed.tags}}) {
    auto found = value.find(key);
    if (found == value.end()) continue;
    if (!found->is_string()) return args.invalid("texts", invalid_type(*found, "a string"));
    *field = found->get<std::string>();
  }
  return typed;
}

// All arguments are checked before the draft store is touched, so one bad entry fails the whole
// call and leaves an earlier draft as it was.
Result<nlohmann::ordered_json> keep_draft(App& app, const CommandArgs& args) {
  Draft draft;
  auto id = args.text("id");
  if (!id) return Error{id.error()};
  auto kind = args.text("kind");
  if (!kind) return Error{kind.error()};
  auto texts = args.value("texts");
  if (!texts) return Error{texts.error()};
  if (!(*texts)->is_array()) return args.invalid("texts", invalid_type(**texts, "a list"));
  for (const auto& value : **texts) {
    auto typed = typed_fields(args, value);
    if (!typed) return Error{typed.error()};
    draft.texts.push_back(std::move(*typed));
  }
  draft.item_id = std::move(*id);
  draft.kind = std::move(*kind);
  // An empty list means nothing is left unsaved, so it removes the item's draft instead of keeping
  // one without texts.
  if (draft.texts.empty())
    app.drafts->drop(draft.item_id);
  else
    app.drafts->keep(std::move(draft));
  return nlohmann::ordered_json(nullptr);
}

// Needs only the id, unlike keep_draft with an empty list, which must still be given a kind.
Result<nlohmann::ordered_json> drop_draft(App& app, const CommandArgs& args) {
  auto id = args.text("id");
  if (!id) return Error{id.error()};
  app.drafts->drop(*id);
  return nlohmann::ordered_json(nullptr);
}

// What a page finds at its start: typing an earlier page left (it was loaded again before it could
// store it) is written as recovered copies first, so every copy not dismissed yet is named.
Result<nlohmann::ordered_json> recovery_notice(App& app, const CommandArgs&) {
  recover_window_drafts(app);
  nlohmann::ordered_json answer;
  answer["reloaded"] = app.drafts->page_reloaded();
  answer["copies"] = unseen_recovered_copies(recovery_places(app));
  return answer;
}

Result<nlohmann::ordered_json> recovery_seen(App& app, const CommandArgs& args) {
  auto copies = args.texts("copies");
  if (!copies) return Error{copies.error()};
  // Cleared before the copies are marked, so the flag stays cleared even when marking fails and
  // the command answers an error.
  app.drafts->clear_page_reloaded();
  // Only copies the notice named: the page cannot have anything else recorded.
  std::vector<std::string> shown;
  // The list is read afresh and narrowed to the paths the page sent, so a copy recorded since the
  // notice stays unseen and is named next time.
  for (std::string& path : unseen_recovered_copies(recovery_places(app)))
    if (std::find(copies->begin(), copies->end(), path) != copies->end()) shown.push_back(std::move(path));
  if (auto marked = mark_recovered_copies_seen(shown); !marked) return make_error(marked.error());
  return nlohmann::ordered_json(nullptr);
}

}  // namespace

void register_recovery_commands(CommandTable& table) {
  table.add_sync("keep_draft", keep_draft);
  table.add_sync("drop_draft", drop_draft);
  table.add_async("recovery_notice", recovery_notice);
  table.add_async("recovery_seen", recovery_seen);
}

}  // namespace pebblenook
