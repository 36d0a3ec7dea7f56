/*
 * Shows a system file dialog for each of two picture commands and does the file work that follows
 * the choice. One path reads the chosen file and stores its bytes for a note; the other copies an
 * item's stored picture to the place the user chose. Both end in the same three-way result of
 * error, cancel or text, which picked_answer turns into the command's answer.
 */
#include "app/commands/picture_dialogs.h"

#include <sys/stat.h>

#include <filesystem>

#include "app/app.h"
#include "app/capture/save_picture.h"
#include "app/commands/command_table.h"
#include "app/commands/picture_commands.h"
#include "core/files.h"
#include "core/folders.h"
#include "core/native_texts.h"
#include "library/item_id.h"
#include "web/html_text.h"

namespace pebblenook {

namespace {

// What the user picked, or nothing when they cancelled.
using Picked = std::optional<std::string>;

// The text answered is what store_note_picture gave for the stored copy, not the path the user
// chose.
Result<Picked> pick_note_picture(App& app) {
  FileDialogRequest request;
  request.title = translate("Add a picture to the note");
  request.filters = {{translate("Pictures"), {"png", "jpg", "jpeg", "gif", "webp", "avif"}}};
  auto chosen = app.shell.pick_file(request);
  if (!chosen) return Picked();
  struct stat st;
  // errno is read at once, before another call can change it.
  if (::stat(chosen->c_str(), &st) != 0) return make_error(os_error_text(errno));
  // Checked before reading so a huge file is never loaded.
  if (static_cast<uint64_t>(st.st_size) > NOTE_PICTURE_LIMIT) return make_error("That picture is over 100 MB");
  auto bytes = read_file_bytes(*chosen);
  if (!bytes) return make_error(bytes.error());
  auto stored = store_note_picture(app, *bytes);
  if (!stored) return make_error(stored.error());
  return Picked(std::move(*stored));
}

// The picture file's extension in lower case, "png" when its name has none (as for ".hidden").
std::string picture_extension(const std::string& path) {
  // Only the last part of the path is searched, so a dot in a folder name is never taken for the
  // start of an extension.
  std::string name = std::filesystem::path(path).filename().string();
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name == "..") return "png";
  // The last dot counts: "trip.old.JPG" gives "JPG" here and "jpg" after the loop.
  std::string ext = name.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

Result<Picked> save_picture_as(App& app, const std::string& id) {
  auto picture = item_picture_file(app, id);
  if (!picture) return make_error(picture.error());
  std::string ext = picture_extension(picture->path);
  std::string slug = slugify(picture->title);
  FileDialogRequest request;
  request.title = translate("Save picture");
  request.filters = {{translate("Picture"), {ext}}};
  // A title whose slug is "red-fox" with a png file suggests "red-fox.png"; a title that leaves no
  // slug suggests "pebblenook-image.png".
  request.default_name = (slug.empty() ? "pebblenook-image" : slug) + "." + ext;
  if (auto downloads = xdg_user_dir("DOWNLOAD")) request.start_folder = *downloads;
  auto chosen = app.shell.pick_save_file(request);
  if (!chosen) return Picked();
  std::error_code error;
  // Without overwrite_existing, copy_file reports an error when the chosen file already exists.
  std::filesystem::copy_file(picture->path, *chosen, std::filesystem::copy_options::overwrite_existing, error);
  if (error) return make_error(os_error_text(error.value()));
  // A Linux path may hold bytes that are not UTF-8, which the JSON library refuses to write out,
  // so the answer carries a valid form while the copy used the real path.
  return Picked(web::to_valid_utf8(*chosen));
}

// A cancel is not a failure: it answers null, so the page can tell it from an error and from a
// path.
Result<nlohmann::ordered_json> picked_answer(const Result<Picked>& picked) {
  if (!picked) return make_error(picked.error());
  if (!*picked) return nlohmann::ordered_json(nullptr);
  return nlohmann::ordered_json(**picked);
}

}  // namespace

void register_picture_dialog_commands(CommandTable& table) {
  table.add_async("pick_note_image", [](App& app, const CommandArgs&) -> Result<nlohmann::ordered_json> {
    return picked_answer(pick_note_picture(app));
  });
  table.add_async("save_image_as", [](App& app, const CommandArgs& args) -> Result<nlohmann::ordered_json> {
    auto id = args.text("id");
    if (!id) return make_error(id.error());
    return picked_answer(save_picture_as(app, *id));
  });
}

}  // namespace pebblenook
