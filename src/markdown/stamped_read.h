#pragma once
// Reading an item file together with the stamp it had before the read.
#include <sys/stat.h>

#include <string>

#include "core/files.h"
#include "core/result.h"
#include "markdown/item_file.h"

namespace pebblenook {

// An item file's text with the stamp the file had before its bytes were read. Whatever writes the
// file during the read leaves a newer stamp on it than this one, so the next sync reads it again;
// a stamp taken after the read could belong to text this read never saw. Refuses what
// read_item_text refuses.
struct StampedItemText {
  std::string text;
  FileStamp stamp;
  FileVersion version;  // of the file read, taken with the stamp: what a rewrite of this text is judged against
};
Result<StampedItemText> read_stamped_item_text(const std::string& root, const std::string& path);

// The stamp of what a stat call answered.
FileStamp file_stamp_of(const struct stat& st);
// The stamp of a version (the index keeps the modification time in whole milliseconds).
FileStamp file_stamp_of(const FileVersion& version);

// For tests: called with the path after an item file's bytes were read, before they are answered
// (another program's write lands there). nullptr removes it.
using ItemReadHook = void (*)(const std::string& path);
void set_item_read_hook(ItemReadHook hook);

}  // namespace pebblenook
