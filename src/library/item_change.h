#pragma once
// A change a background job makes to an item file (a recognised text, a palette, a description, a
// picture), prepared without the library lock: the file is read and the changed text is written and
// synced beside it before the lock, so the hold only moves it into place and indexes it.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/files.h"
#include "core/result.h"
#include "library/library.h"
#include "markdown/item_file.h"

namespace pebblenook {

// publish() found the file changed since it was read (the user or a sync client wrote it): their
// text stays, and the change is not made.
inline constexpr const char* ITEM_CHANGED_MEANWHILE = "the item file changed while the change was prepared";

class PreparedItemChange {
 public:
  // Reads the item id of root, lets change edit it (false: nothing to write, answered as nullopt)
  // and writes the result under a fresh temporary name in the item file's folder (a link's target's
  // folder), synced, with the file's permissions.
  static Result<std::optional<PreparedItemChange>> prepare(const std::string& root, std::string_view id,
                                                           const std::function<bool(ItemFile&)>& change);
  PreparedItemChange(PreparedItemChange&& other) noexcept;
  PreparedItemChange& operator=(PreparedItemChange&&) = delete;
  PreparedItemChange(const PreparedItemChange&) = delete;
  ~PreparedItemChange();  // removes the temporary file if it was not published

  const std::string& id() const { return id_; }

  // Under the library lock, in the library it was read from: moves the file over the item's if the
  // item file is still the version read (replace_if_unchanged; ITEM_CHANGED_MEANWHILE otherwise,
  // and nothing is written) and indexes it. No bytes are written or synced here.
  Status publish(Library& library);
  // After the lock: makes the move durable.
  void sync() const;

 private:
  PreparedItemChange() = default;
  std::string root_;
  std::string id_;
  std::string target_;        // the file written: the item's path, or its link's target
  FileVersion read_version_;  // of the file the change was made on
  std::string text_;          // as written
  FileStamp temp_stamp_;      // of the file written
  std::string temp_;          // while not published
  std::optional<TemporaryFileClaim> claim_;
  bool published_ = false;
};

}  // namespace pebblenook
