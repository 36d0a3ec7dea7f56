/*
 * Runs the two export commands: each asks the user for a destination, then locks the application
 * state, writes the files and answers with a count. A cancelled dialog is a success that answers
 * null, while a failed write comes back as an error text.
 */
#include "export/export_commands.h"

#include <fmt/format.h>

#include "app/app.h"
#include "app/commands/command_table.h"
#include "core/native_texts.h"
#include "export/highlights_export.h"
#include "export/library_export.h"
#include "markdown/item_file.h"
#include "web/html_text.h"

namespace pebblenook {

namespace {

Result<nlohmann::ordered_json> export_library(App& app, const std::string& format) {
  FileFilter filter;
  if (format == "json")
    filter = {translate("JSON"), {"json"}};
  else if (format == "html")
    filter = {translate("Bookmarks (HTML)"), {"html"}};
  else
    return make_error(fmt::format("unknown export format '{}'", format));
  // The first ten characters serve as the day, so a JSON export on 2024-05-01 suggests
  // "pebblenook-2024-05-01.json".
  const std::string today = format_utc_timestamp(app.clock.now_ms()).substr(0, 10);
  FileDialogRequest request;
  request.default_name = fmt::format("pebblenook-{}.{}", today, filter.extensions[0]);
  request.filters = {filter};
  auto chosen = app.shell.pick_save_file(request);
  if (!chosen) return nlohmann::ordered_json(nullptr);
  // Locked only once the dialog has closed, so other work can use the state while the user
  // decides; the lock then lasts through the write.
  auto locked = app.state.lock();
  auto count = write_export(locked.library(), *chosen, format);
  if (!count) return make_error(count.error());
  return nlohmann::ordered_json(*count);
}

Result<nlohmann::ordered_json> export_highlights(App& app) {
  FileDialogRequest request;
  request.title = translate("Choose a folder for your highlights (for example your Obsidian vault)");
  auto chosen = app.shell.pick_folder(request);
  if (!chosen) return nlohmann::ordered_json(nullptr);
  auto locked = app.state.lock();
  auto count = write_highlights(locked.library(), *chosen);
  if (!count) return make_error(count.error());
  // A Linux path may hold bytes that are not UTF-8, which JSON text cannot carry, so the answer
  // gets a valid version while the files went to the path as chosen.
  return nlohmann::ordered_json::array({*count, web::to_valid_utf8(*chosen)});
}

}  // namespace

void register_export_commands(CommandTable& table) {
  table.add_async("export_library", [](App& app, const CommandArgs& args) -> Result<nlohmann::ordered_json> {
    auto format = args.text("format");
    if (!format) return make_error(format.error());
    return export_library(app, *format);
  });
  table.add_async("export_highlights", [](App& app, const CommandArgs&) { return export_highlights(app); });
}

}  // namespace pebblenook
