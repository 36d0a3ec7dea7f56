/*
 * Saves pictures sent as raw bytes, copies an item's picture to the clipboard, reads the clipboard
 * and opens PDF attachments. Commands that start from an id load the item under the state lock and
 * release it before they touch the item's file, so slow disk reads or decoding never block the
 * library. The file may therefore change or vanish in between, which shows up as a failed read.
 */
#include "app/commands/picture_commands.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include <fmt/format.h>

#include "app/app.h"
#include "app/capture/pasted_files.h"
#include "app/capture/save_picture.h"
#include "app/commands/command_table.h"
#include "colors/picture.h"
#include "colors/png_encode.h"
#include "core/files.h"
#include "library/item.h"
#include "text/unicode.h"

namespace pebblenook {

// Answers the path and title, not the bytes: reading the file is left to the caller, outside the
// lock. An item without a picture is an error here, so a path that is answered is never empty.
Result<ItemPicture> item_picture_file(App& app, const std::string& id) {
  Result<Item> item = make_error("");
  {
    auto locked = app.state.lock();
    item = load_item_full(locked.library(), id);
  }
  if (!item) return make_error(item.error());
  if (item->image_path.empty()) return make_error("This item has no picture saved on this computer.");
  return ItemPicture{item->image_path, item->title};
}

namespace {

// The shell is reached only after reading, decoding and encoding have all succeeded, so a failure
// in any of them leaves the clipboard as it was.
Status copy_image(App& app, const std::string& id) {
  auto picture = item_picture_file(app, id);
  if (!picture) return make_error(picture.error());
  auto bytes = read_file_bytes(picture->path);
  if (!bytes) return make_error(bytes.error());
  auto decoded = decode_image(*bytes);
  if (!decoded) return make_error("This picture's format can't be copied (it can still be saved).");
  // The clipboard gets the decoded pixels, re-encoded losslessly so the desktop needs no decoder
  // of its own for the stored format.
  auto png = encode_png(*decoded);
  if (!png) return make_error(png.error());
  return app.shell.copy_image(*png);
}

// Hands a file to the desktop's default program only if both its name and its first bytes say PDF.
// A name alone would let any renamed file through to whatever program handles it.
Status open_attachment(App& app, const std::string& id) {
  Result<Item> item = make_error("");
  {
    auto locked = app.state.lock();
    item = load_item_full(locked.library(), id);
  }
  if (!item) return make_error(item.error());
  if (item->file_path.empty()) return make_error("this item has no file");
  std::string name = std::filesystem::path(item->file_path).filename().string();
  size_t dot = name.rfind('.');
  // The last dot decides, in any letter case: "Report.PDF" has its dot at 6 and gives "pdf", while
  // "a.pdf.sh" gives "sh". A bare ".pdf" has its dot at 0 and is refused as a name without a stem.
  bool pdf_name = dot != std::string::npos && dot > 0 && text::to_lower(name.substr(dot + 1)) == "pdf";
  bool pdf_bytes = false;
  if (pdf_name) {
    if (FILE* f = std::fopen(item->file_path.c_str(), "rb")) {
      char head[4];
      // A file shorter than four bytes fails the count first, so head is never compared while
      // partly unset. A file that can't be opened leaves pdf_bytes false and gets the same
      // refusal.
      pdf_bytes = std::fread(head, 1, 4, f) == 4 && std::string_view(head, 4) == "%PDF";
      std::fclose(f);
    }
  }
  if (!pdf_bytes) return make_error("only PDF attachments can be opened");
  return app.shell.open_with_default(item->file_path);
}

// Turns a Status into a command's answer: null for success, the error text otherwise.
Result<nlohmann::ordered_json> status_answer(const Status& status) {
  if (!status) return make_error(status.error());
  return nlohmann::ordered_json(nullptr);
}

}  // namespace

void register_picture_commands(CommandTable& table) {
  table.add_async("save_image", [](App& app, const CommandArgs& args) -> Result<nlohmann::ordered_json> {
    // The picture travels as the request's raw body, not as a JSON argument; a call without such a
    // body is refused.
    const std::string* body = args.raw_body();
    if (!body) return make_error("expected raw image bytes");
    // The name is optional: without the header, save_image gets a null pointer.
    auto name = args.header("x-name");
    return serialize_save_outcome(save_image(app, *body, name ? &*name : nullptr));
  });
  table.add_async("store_note_image", [](App& app, const CommandArgs& args) -> Result<nlohmann::ordered_json> {
    const std::string* body = args.raw_body();
    if (!body) return make_error("expected raw image bytes");
    auto path = store_note_picture(app, *body);
    if (!path) return make_error(path.error());
    return nlohmann::ordered_json(*path);
  });
  table.add_async("copy_image", [](App& app, const CommandArgs& args) -> Result<nlohmann::ordered_json> {
    auto id = args.text("id");
    if (!id) return make_error(id.error());
    return status_answer(copy_image(app, *id));
  });
  // The page's paste carries no files on this desktop: it asks here, and saves what is answered
  // as it saves a drop. Off the main thread, which runs the clipboard's exchange meanwhile.
  table.add_async("read_clipboard", [](App& app, const CommandArgs&) -> Result<nlohmann::ordered_json> {
    return pasted_files_answer(app.shell.read_clipboard());
  });
  // Synchronous, unlike the other commands here: it reads just four bytes of the file before
  // handing it over.
  table.add_sync("open_attachment", [](App& app, const CommandArgs& args) -> Result<nlohmann::ordered_json> {
    auto id = args.text("id");
    if (!id) return make_error(id.error());
    return status_answer(open_attachment(app, *id));
  });
}

}  // namespace pebblenook
