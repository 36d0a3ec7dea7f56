/*
 * Turns either a whole item given as JSON or a bare address into a new item and hands it to
 * save_link, whose outcome becomes the answer. A bad argument is answered before save_link is
 * called.
 */
#include "app/commands/save_commands.h"

#include "app/capture/save_link.h"
#include "app/commands/command_table.h"
#include "text/unicode.h"

namespace pebblenook {

void register_save_commands(CommandTable& table) {
  table.add_async("save_item", [](App& app, const CommandArgs& args) -> Result<nlohmann::ordered_json> {
    auto value = args.value("item");
    if (!value) return make_error(value.error());
    auto item = new_item_from_json(**value);
    if (!item) return args.invalid("item", item.error());
    return serialize_save_outcome(save_link(app, std::move(*item)));
  });
  table.add_async("save_url", [](App& app, const CommandArgs& args) -> Result<nlohmann::ordered_json> {
    auto url = args.text("url");
    if (!url) return make_error(url.error());
    NewItem item;
    item.kind = "bookmark";
    // Trimmed here, so spaces pasted around the address do not reach save_link.
    item.url = std::string(text::trim(*url));
    return serialize_save_outcome(save_link(app, std::move(item)));
  });
}

}  // namespace pebblenook
