// The exact bytes of an item file: fixed key order, JSON-string values, "created" always last.
#include <algorithm>
#include <charconv>

#include "markdown/item_file.h"
#include "markdown/json_text.h"

namespace pebblenook {
namespace {

std::vector<std::string> split_at_spaces(std::string_view tags) {
  std::vector<std::string> entries;
  for (;;) {
    const size_t space = tags.find(' ');
    entries.emplace_back(tags.substr(0, space));
    if (space == std::string_view::npos) return entries;
    tags.remove_prefix(space + 1);
  }
}

// Three decimals whatever the process locale (GTK sets it from the environment).
std::string fixed3(double value) {
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 3);
  return std::string(buf, result.ptr);
}

class Lines {
 public:
  void plain(std::string_view key, std::string_view value) {
    text_ += key;
    text_ += ": ";
    text_ += value;
    text_ += '\n';
  }
  void json(std::string_view key, std::string_view value) {
    text_ += key;
    text_ += ": ";
    append_json_text(text_, value);
    text_ += '\n';
  }
  void list(std::string_view key, const std::vector<std::string>& entries) {
    text_ += key;
    text_ += ": ";
    append_json_list(text_, entries);
    text_ += '\n';
  }
  void raw(std::string_view line) {
    text_ += line;
    text_ += '\n';
  }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

}  // namespace

std::string render_item_markdown(const ItemFile& item) {
  Lines out;
  out.raw("---");
  // An entry that starts like a continuation line (a comment, an indented or a blank line) only
  // stands on its own at the very start of the front matter; after "created" the next read would
  // take it as part of that line and drop it.
  auto continues = [](const std::string& entry) {
    return entry.empty() || entry[0] == '\n' || entry[0] == ' ' || entry[0] == '\t' || entry[0] == '#' ||
           entry[0] == '-';
  };
  for (const auto& line : item.extra_lines)
    if (continues(line)) out.raw(line);
  out.plain("kind", item.kind);
  if (!item.title.empty()) out.json("title", item.title);
  if (!item.url.empty()) out.json("url", item.url);
  if (!item.description.empty()) out.json("description", item.description);
  if (!item.tags.empty()) out.list("tags", split_at_spaces(item.tags));
  if (!item.image_file.empty()) out.json("image", "assets/" + item.image_file);
  if (!item.colors.empty()) out.list("colors", item.colors);
  if (!item.image_url.empty()) out.json("image_url", item.image_url);
  if (!item.video.empty()) out.json("video", item.video);
  if (!item.note.empty()) out.json("note", item.note);
  if (item.ocr) out.json("ocr", *item.ocr);
  if (!item.summary.empty()) out.list("summary", item.summary);
  if (item.favorite) out.plain("favorite", "true");
  if (!item.status.empty()) out.plain("status", item.status);
  if (item.progress > 0) out.plain("progress", fixed3(std::min(item.progress, 1.0)));
  if (!item.spaces.empty()) out.list("spaces", item.spaces);
  if (!item.file.empty()) out.json("file", "assets/" + item.file);
  out.plain("created", format_timestamp(item.created_at, item.created_offset));
  for (const auto& line : item.extra_lines)
    if (!continues(line)) out.raw(line);
  out.raw("---");
  if (!item.content.empty()) out.raw(item.content);
  if (!item.crlf) return out.take();
  const std::string text = out.take();
  std::string windows;
  windows.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') windows += '\r';
    windows += c;
  }
  return windows;
}

}  // namespace pebblenook
