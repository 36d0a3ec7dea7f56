// The forgiving reader: any text, also one edited by hand or by another tool, gives a record.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "markdown/item_file.h"
#include "markdown/json_text.h"
#include "markdown/lines.h"
#include "text/unicode.h"

namespace pebblenook {
namespace {

constexpr std::string_view BOM = "\xEF\xBB\xBF";

// Every run of carriage returns before a line feed goes, not just one: "\r\r\n" read as "\r\n"
// would lose one more carriage return at each save.
std::string without_crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t from = 0;  // the first byte not yet copied
  for (size_t cr = text.find('\r'); cr != std::string_view::npos; cr = text.find('\r', from)) {
    size_t run = cr;
    while (run < text.size() && text[run] == '\r') ++run;
    // Before a line feed the run goes; elsewhere it stays.
    out.append(text.substr(from, (run < text.size() && text[run] == '\n' ? cr : run) - from));
    from = run;
  }
  out.append(text.substr(from));
  return out;
}

// Most line feeds of the file end a line with a carriage return (a run of them counts as one).
bool mostly_crlf(std::string_view text) {
  size_t crlf = 0;
  size_t lf = 0;
  for (size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1))
    ++(i > 0 && text[i - 1] == '\r' ? crlf : lf);
  return crlf > lf;
}

struct Split {
  std::string_view front_matter;
  std::string_view body;
  bool has_front_matter = false;
};

Split split_front_matter(std::string_view text) {
  Split split;
  split.body = text;
  if (!text.starts_with("---\n")) return split;
  size_t pos = 4;
  while (pos < text.size()) {
    const size_t lf = text.find('\n', pos);
    const size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    if (text::trim_end(text.substr(pos, end - pos)) == "---") {
      split.front_matter = text.substr(4, pos - 4);
      split.body = text.substr(end);
      split.has_front_matter = true;
      return split;
    }
    pos = end;
  }
  return split;
}

// A line that starts with a tab, a space, "#" or "-", and an empty line, belong to the entry above.
std::vector<std::string> group_entries(std::string_view front_matter) {
  std::vector<std::string> entries;
  for (std::string_view line : split_lines(front_matter)) {
    const bool continues = line.empty() || line[0] == '\t' || line[0] == ' ' || line[0] == '#' || line[0] == '-';
    if (continues && !entries.empty()) {
      entries.back() += '\n';
      entries.back() += line;
    } else {
      entries.emplace_back(line);
    }
  }
  return entries;
}

double read_progress(std::string_view text) {
  // Accept a leading "+" like any decimal reader; from_chars does not.
  if (text.size() > 1 && text[0] == '+' && text[1] != '+' && text[1] != '-') text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return 0;
  // As precise as the writer's three decimals, so a rewrite reads back the same number.
  char buf[64];
  const auto printed = std::to_chars(buf, buf + sizeof buf, std::clamp(value, 0.0, 1.0), std::chars_format::fixed, 3);
  std::from_chars(buf, printed.ptr, value);
  return value;
}

bool is_color(std::string_view s) {
  if (s.size() != 7 || s[0] != '#') return false;
  for (char c : s.substr(1))
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

std::vector<std::string> without_empty(std::vector<std::string> entries) {
  std::erase_if(entries, [](const std::string& e) { return e.empty(); });
  return entries;
}

bool is_known_kind(std::string_view kind) {
  return kind == "pdf" || kind == "note" || kind == "quote" || kind == "image" || kind == "bookmark";
}

}  // namespace

ItemFile parse_item_markdown(std::string_view original, int64_t fallback_created_ms) {
  while (original.starts_with(BOM)) original.remove_prefix(BOM.size());
  const std::string text = without_crlf(original);
  const Split split = split_front_matter(text);

  ItemFile item;
  item.crlf = mostly_crlf(original);
  item.created_at = fallback_created_ms;
  item.content = std::string(text::trim(split.body));
  std::vector<std::string> tags;

  for (std::string& entry : group_entries(split.front_matter)) {
    const size_t colon = entry.find(':');
    if (colon == std::string::npos) {
      item.extra_lines.push_back(std::move(entry));
      continue;
    }
    const std::string_view key = text::trim(std::string_view(entry).substr(0, colon));
    const FrontMatterValue value = front_matter_value(std::string_view(entry).substr(colon + 1));
    auto string_value = [&] { return parse_string_value(value.head, value.continuation); };
    auto list_value = [&] { return parse_list_value(value.head, value.continuation); };

    if (key == "kind") {
      item.kind = string_value();
    } else if (key == "url") {
      item.url = string_value();
    } else if (key == "title") {
      item.title = string_value();
    } else if (key == "description") {
      item.description = string_value();
    } else if (key == "note") {
      item.note = string_value();
    } else if (key == "image_url") {
      item.image_url = string_value();
    } else if (key == "ocr") {
      item.ocr = string_value();
    } else if (key == "video") {
      item.video = string_value();
      if (!item.video.starts_with("https://")) item.video.clear();
    } else if (key == "image") {
      item.image_file = asset_relative_path(string_value());
    } else if (key == "file") {
      item.file = asset_relative_path(string_value());
    } else if (key == "status") {
      item.status = string_value();
      if (item.status != "read" && item.status != "unread") item.status.clear();
    } else if (key == "favorite") {
      const std::string flag = string_value();
      item.favorite = flag == "1" || flag == "yes" || flag == "true";
    } else if (key == "progress") {
      item.progress = read_progress(string_value());
    } else if (key == "created") {
      if (auto date = parse_date(string_value())) {
        item.created_at = date->ms;
        item.created_offset = date->offset_minutes;
      }
    } else if (key == "tags") {
      tags = list_value();
    } else if (key == "colors") {
      item.colors = list_value();
      std::erase_if(item.colors, [](const std::string& c) { return !is_color(c); });
    } else if (key == "spaces") {
      // JSON first, as the writer writes it: a space id may hold a comma.
      auto ids = read_json_text_list(value.head);
      item.spaces = without_empty(ids ? std::move(*ids) : list_value());
    } else if (key == "summary") {
      auto points = read_json_text_list(value.head);
      item.summary = without_empty(points ? std::move(*points) : list_value());
    } else {
      item.extra_lines.push_back(std::move(entry));
    }
  }

  if (!is_known_kind(item.kind)) item.kind = item.url.empty() ? "note" : "bookmark";
  std::string joined;
  for (const auto& tag : tags) {
    if (!joined.empty()) joined += ' ';
    joined += tag;
  }
  item.tags = normalize_tags(joined);
  return item;
}

std::optional<size_t> content_offset_in_file(std::string_view original, size_t offset) {
  size_t start = 0;
  while (original.substr(start).starts_with(BOM)) start += BOM.size();
  // The same steps as the read above, which keep the byte offsets into the text without the CRs.
  const std::string text = without_crlf(original.substr(start));
  const std::string_view content = text::trim(split_front_matter(text).body);
  if (offset >= content.size()) return std::nullopt;
  const size_t wanted = static_cast<size_t>(content.data() - text.data()) + offset;
  // Back to the file's bytes: walk it, passing by the carriage returns the read dropped.
  size_t kept = 0;
  for (size_t i = start; i < original.size();) {
    if (original[i] == '\r') {
      size_t run = i;
      while (run < original.size() && original[run] == '\r') ++run;
      if (run < original.size() && original[run] == '\n') {
        i = run;
        continue;
      }
      // Kept, the whole run at once.
      if (wanted < kept + (run - i)) return i + (wanted - kept);
      kept += run - i;
      i = run;
      continue;
    }
    if (kept == wanted) return i;
    ++kept;
    ++i;
  }
  return std::nullopt;
}

}  // namespace pebblenook
