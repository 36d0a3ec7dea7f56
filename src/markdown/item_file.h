#pragma once
// One item file in memory (items/<id>.md: front matter, then the Markdown body), its exact writer,
// its forgiving reader, and the small text rules that other parts reuse.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace pebblenook {

struct ItemFile {
  std::string kind;  // "bookmark", "note", "quote", "image" or "pdf"
  std::string url;
  std::string title;
  std::string description;
  std::string content;  // the Markdown body
  std::string note;
  std::string tags;        // normalised: lower case, single spaces
  std::string image_file;  // name in assets/, without the folder
  std::string image_url;
  std::string video;  // only "https://" addresses survive a read
  std::vector<std::string> colors;
  std::vector<std::string> summary;
  std::string status;  // "", "read" or "unread"
  double progress = 0;
  std::vector<std::string> spaces;
  std::string file;                // attached file in assets/
  std::optional<std::string> ocr;  // absent: recognition never ran
  bool favorite = false;
  int64_t created_at = 0;                // ms since 1970 UTC
  std::optional<int> created_offset;     // minutes east of UTC that "created" was written in; none: UTC
  std::vector<std::string> extra_lines;  // front-matter entries this program does not read
  bool crlf = false;                     // the file's lines end with "\r\n": written back that way

  bool operator==(const ItemFile&) const = default;
};

struct FileStamp {
  int64_t mtime = 0;  // whole ms since 1970 (0 before 1970)
  int64_t size = 0;
  bool operator==(const FileStamp&) const = default;
};

// <root>/items/<id>.md, or "invalid item id '{}'".
Result<std::string> item_file_path(const std::string& root, std::string_view id);
Result<ItemFile> read_item_file(const std::string& root, std::string_view id);
// The exact text of an item file.
std::string render_item_markdown(const ItemFile& item);
ItemFile parse_item_markdown(std::string_view text, int64_t fallback_created_ms);
// Where the byte at `offset` of the body as parse_item_markdown reads it (`content`: without the
// front matter, the carriage returns before line feeds and the white space at both ends) lies in
// the file's text; nothing for an offset past the body.
std::optional<size_t> content_offset_in_file(std::string_view text, size_t offset);

// Item files bigger than this are no item anybody wrote by hand (32 MiB).
inline constexpr int64_t MAX_ITEM_FILE_BYTES = 33'554'432;
inline constexpr const char* NOT_A_REGULAR_FILE = "not a regular file";
inline constexpr const char* LINK_LEADS_OUT = "a link that leads out of the library";
// "{size} bytes is too big for an item"
std::string too_big_for_an_item(int64_t size);

// Reads an item file (in items/ or trash/ of the library at root) the one safe way: regular files
// only, never blocking on the open, no link whose target lies outside the library, at most
// MAX_ITEM_FILE_BYTES. The refusals answer NOT_A_REGULAR_FILE, LINK_LEADS_OUT or the size text.
Result<std::string> read_item_bytes(const std::string& root, const std::string& path);
// The same, refusing bytes that are not UTF-8 ("stream did not contain valid UTF-8").
Result<std::string> read_item_text(const std::string& root, const std::string& path);
// Whether a link at link_path whose target really is target_real_path points outside both the
// library folder and the folder holding the link.
bool link_leads_out_of_library(const std::string& root, const std::string& target_real_path,
                               const std::string& link_path);

Status write_file_replacing(const std::string& path, std::string_view bytes);
Result<FileStamp> file_stamp(const std::string& path);
// The same for a name inside an open folder; spares the lookup of the folder's path for each file
// of a listing.
Result<FileStamp> file_stamp_at(int folder_fd, const char* name);
// file_stamp_at, refusing anything but a regular file (links followed) with NOT_A_REGULAR_FILE.
Result<FileStamp> regular_file_stamp_at(int folder_fd, const char* name);

std::string format_utc_timestamp(int64_t ms);
// The same instant in the time of a zone offset_minutes east of UTC ("2024-03-01T09:00:00+02:00");
// UTC with "Z" when there is no offset.
std::string format_timestamp(int64_t ms, std::optional<int> offset_minutes);
struct ParsedDate {
  int64_t ms = 0;                     // the instant, ms since 1970 UTC
  std::optional<int> offset_minutes;  // the zone offset the text gave, when not UTC
};
// A date as people and tools write it; a zone offset after the time ("+02:00", "-0530", "+01")
// moves the instant, anything else is taken as UTC.
std::optional<ParsedDate> parse_date(std::string_view text);
std::optional<int64_t> parse_date_ms(std::string_view text);
std::string normalize_tags(std::string_view text);
bool is_plain_file_name(std::string_view text);

// Front-matter value readers, shared with the importers.
struct FrontMatterValue {
  std::string head;                       // the rest of the key's line, trimmed
  std::vector<std::string> continuation;  // the entry's following lines, as they are
};
// Cuts what follows an entry's first ":" into its head and continuation lines.
FrontMatterValue front_matter_value(std::string_view rest);
std::string parse_string_value(std::string_view head, const std::vector<std::string>& continuation);
std::vector<std::string> parse_list_value(std::string_view head, const std::vector<std::string>& continuation);
// "assets/photo.png" or "assets\\photo.png" -> "photo.png"; empty unless one plain file name remains.
std::string asset_relative_path(std::string_view text);

}  // namespace pebblenook
