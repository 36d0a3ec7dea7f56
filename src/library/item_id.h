#pragma once
// Ids of new items (UTC creation time and a slug, unique against items/ and trash/) and the
// trash path of an id.
#include <string>
#include <string_view>

#include "core/files.h"
#include "core/result.h"
#include "markdown/item_file.h"

namespace pebblenook {

struct Library;

// Writes a copy of the item under a new id "YYYYMMDD-HHMMSS-slug" (with "-2", "-3"... while the
// name is taken in items/ or trash/, or staged) and answers that id. The caller holds the AppState
// lock. With `staged` the file is staged there for the caller to publish (store_item_file).
Result<std::string> create_item_file(Library& library, const ItemFile& item, StagedFiles* staged = nullptr);

// A new item's file written and synced under a temporary name in items/ before the AppState lock
// is taken, so that under the lock only its name is chosen, the file moved there and indexed; the
// folder is synced after the lock, before the save answers. No half-written file ever stands under
// an item's name, and a name is never taken twice. A file never published is removed.
class PreparedItemFile {
 public:
  // Renders the item (its created time clamped as create_item_file clamps it) into root/items/.
  static Result<PreparedItemFile> write(const std::string& root, const ItemFile& item);
  PreparedItemFile(PreparedItemFile&& other) noexcept;
  PreparedItemFile& operator=(PreparedItemFile&&) = delete;
  PreparedItemFile(const PreparedItemFile&) = delete;
  ~PreparedItemFile();

  // Under the AppState lock, in the library it was written for: moves the file to the first free
  // id create_item_file would take and indexes it; answers the id. On a failure before the move
  // nothing of the item stands in items/ or the index.
  Result<std::string> publish(Library& library);
  // After the lock: makes the move durable.
  void sync() const;

 private:
  PreparedItemFile() = default;
  std::string root_;
  ItemFile item_;
  std::string text_;
  std::string temp_;       // while not published
  std::string published_;  // the item's path once published
};

// Lower-case ASCII letters and digits, one "-" per run of anything else, at most 40 characters.
std::string slugify(std::string_view text);

// <root>/trash/<id>.md, or "invalid item id '{}'".
Result<std::string> trash_file_path(const std::string& root, std::string_view id);

}  // namespace pebblenook
