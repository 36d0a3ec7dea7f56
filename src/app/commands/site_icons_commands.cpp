#include "app/commands/site_icons_commands.h"

#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/commands/command_table.h"
#include "colors/palette.h"
#include "core/files.h"
#include "web/html_text.h"
#include "web/site_icons.h"

namespace pebblenook {

namespace {

// Turns an icon waits for the decode budget (each as long as the budget's patience).
constexpr int kIconTurns = 5;

}  // namespace

nlohmann::ordered_json site_icons_answer(App& app) {
  std::string root;
  {
    auto lock = app.state.lock();
    root = lock->root;
  }
  const std::string folder = root + "/assets";
  nlohmann::ordered_json answer = nlohmann::ordered_json::object();
  for (const auto& [domain, file] : web::list_site_icons(folder)) {
    std::string path = folder + "/" + file;
    std::string color;
    if (auto bytes = read_file_bytes(path)) {
      // A decode the busy budget refused says nothing of the icon: it waits for another turn
      // rather than answer no colour, which the window would keep.
      std::optional<std::vector<std::string>> palette;
      for (int turn = 0; turn < kIconTurns && !palette; ++turn) palette = image_palette_unless_busy(*bytes);
      if (palette && !palette->empty()) color = palette->front();
    }
    nlohmann::ordered_json entry;
    entry["path"] = web::to_valid_utf8(path);
    entry["color"] = color;
    answer[domain] = std::move(entry);
  }
  return answer;
}

void register_site_icons_commands(CommandTable& table) {
  table.add_async("site_icons", [](App& app, const CommandArgs&) -> Result<nlohmann::ordered_json> {
    return site_icons_answer(app);
  });
}

}  // namespace pebblenook
