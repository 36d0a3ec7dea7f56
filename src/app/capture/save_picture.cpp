/*
 * Turns raw PDF or picture bytes into library items, or into a bare asset for a note. The two item
 * paths copy the library folder under a short lock, decode and write files without it, then lock
 * again and go on only if that library is still open. save_image hands bytes starting with "%PDF"
 * to pdf_preview, and both announce the item after the lock is released.
 */
#include "app/capture/save_picture.h"

#include <optional>

#include "app/app.h"
#include "app/capture/announce_saved_item.h"
#include "library/assets.h"
#include "library/item.h"
#include "library/item_id.h"
#include "library/save_item.h"
#include "ocr/pdf_pages.h"
#include "text/unicode.h"
#include "web/link_text.h"
#include "web/url_key.h"

namespace pebblenook {

namespace {

// Returns a copy, because root may change as soon as this lock is released; savers compare it with
// root again later.
std::string library_folder(App& app) {
  auto locked = app.state.lock();
  return locked->root;
}

// The x-name header as the front end sends it (encodeURIComponent of the file name); a value with
// anything but tab and visible ASCII is not trusted and gives no name.
std::string decoded_file_name(const std::string* header) {
  if (!header) return "";
  for (unsigned char c : *header)
    if (c != '\t' && (c < 32 || c > 126)) return "";
  // Decoding follows the check, so "caf%C3%A9.png" passes as plain ASCII and turns into non-ASCII
  // text only here.
  return percent_decode_lossy(*header);
}

}  // namespace

// The size is checked before the folder is looked up or anything is stored; exactly 104,857,600
// bytes still pass.
Result<std::string> store_note_picture(App& app, std::string_view bytes) {
  if (bytes.size() > NOTE_PICTURE_LIMIT) return make_error("That picture is over 100 MB");
  auto stored = store_image_asset(library_folder(app), bytes, "", app.clock);
  if (!stored) return make_error(stored.error());
  return "assets/" + stored->file_name;
}

Result<SaveOutcome> pdf_preview(App& app, std::string_view pdf, std::string_view name, std::string_view url) {
  std::string folder = library_folder(app);
  // substr stops at the end of the data, so input shorter than four bytes, even empty, fails the
  // comparison instead of throwing.
  if (pdf.substr(0, 4) != "%PDF") return make_error("not a PDF");
  // Written before the duplicate check, so the switched and duplicate exits below must remove it
  // again.
  auto pdf_name = write_new_asset(folder, "pdf", pdf, app.clock);
  if (!pdf_name) return make_error(pdf_name.error());
  std::optional<StoredPicture> picture;
  // The preview is optional: when no page can be drawn or its picture can't be stored, the item is
  // saved without one.
  auto pages = pdf_pages(pdf, 1, 900);
  if (pages && !pages->empty()) {
    auto stored = store_image_asset(folder, pages->front(), "image/png", app.clock);
    if (stored) picture = std::move(*stored);
  }
  Result<SaveOutcome> outcome = make_error("");
  {
    auto locked = app.state.lock();
    if (locked->root != folder) {  // switched while the PDF's pages were drawn
      remove_asset_quietly(folder, *pdf_name);
      if (picture) remove_asset_quietly(folder, picture->file_name);
      return make_error(LIBRARY_SWITCHED_WHILE_SAVING);
    }
    std::string source(text::trim(url));
    // Looked up under the same lock that creates the item, so two saves of one link can't both
    // miss each other. An empty key or a failed query counts as no earlier item.
    std::string key = make_url_key(source);
    std::optional<std::string> earlier;
    if (!key.empty()) {
      auto query = locked->db.prepare(PDF_BY_URL_KEY);
      if (query) {
        query->bind(1, key);
        auto row = query->step();
        if (row && *row) earlier = query->column_text(0);
      }
    }
    if (earlier) {
      remove_asset_quietly(folder, *pdf_name);
      if (picture) remove_asset_quietly(folder, picture->file_name);
      outcome = SaveOutcome{*earlier, true};
    } else {
      ItemFile item;
      item.kind = "pdf";
      item.url = source;
      item.title = std::string(text::trim(name));
      if (item.title.empty()) item.title = "PDF";
      if (picture) {
        item.image_file = picture->file_name;
        item.colors = picture->colors;
      }
      item.file = *pdf_name;
      item.status = "unread";
      int64_t now = app.clock.now_ms();
      // A clock before the epoch is stored as 0, never as a negative time.
      item.created_at = now > 0 ? now : 0;
      auto id = create_item_file(locked.library(), item);
      if (!id) return make_error(id.error());
      outcome = SaveOutcome{std::move(*id), false};
    }
  }
  announce_saved_item(app, *outcome, true);
  return outcome;
}

Result<SaveOutcome> save_image(App& app, std::string_view bytes, const std::string* x_name) {
  std::string name = decoded_file_name(x_name);
  size_t dot = name.rfind('.');
  // Only the last ending is cut: "trip.2024.png" gives "trip.2024", a name without a dot stays
  // whole, and ".png" gives an empty title.
  std::string title(
      text::trim(dot == std::string::npos ? std::string_view(name) : std::string_view(name).substr(0, dot)));
  if (bytes.size() >= 4 && bytes.substr(0, 4) == "%PDF") return pdf_preview(app, bytes, title, "");
  const std::string folder = library_folder(app);
  auto stored = store_image_asset(folder, bytes, "", app.clock);
  if (!stored) return make_error(stored.error());
  CaptureRequest request;
  request.kind = "image";
  request.title = title;
  // Its file is written before the lock, as a link's is (save_link).
  const int64_t now = app.clock.now_ms();
  std::optional<PreparedItemFile> prepared;
  // A failed write is no error yet: prepared stays empty and merge_duplicate gets a null pointer.
  // The same now goes to both calls, so they work with one time.
  if (auto written = PreparedItemFile::write(folder, new_item_record(request, *stored, now)))
    prepared.emplace(std::move(*written));
  Result<SaveOutcome> outcome = make_error("");
  {
    auto locked = app.state.lock();
    if (locked->root != folder) {  // switched while the picture was decoded and stored
      remove_asset_quietly(folder, stored->file_name);
      return make_error(LIBRARY_SWITCHED_WHILE_SAVING);
    }
    outcome = merge_duplicate(locked.library(), request, *stored, now, prepared ? &*prepared : nullptr);
  }
  // Runs after the lock is released, so waiting for the disk holds up no other user of the
  // library.
  if (prepared) prepared->sync();
  if (!outcome) return outcome;
  announce_saved_item(app, *outcome, true);
  return outcome;
}

}  // namespace pebblenook
