// Recognition of import files and the Netscape bookmark HTML reader. The reader scans for tags in
// an ASCII-lower-cased copy of the text (same byte positions) and cuts names, addresses and titles
// from the text as written.
#include "import/import_file.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "import/csv_import.h"
#include "import/kindle_clippings.h"
#include "markdown/item_file.h"
#include "text/unicode.h"
#include "web/html_text.h"

namespace pebblenook::import {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

size_t find_or(std::string_view text, std::string_view needle, size_t fallback) {
  size_t at = text.find(needle);
  return at == std::string_view::npos ? fallback : at;
}

// Position of the first Unicode white-space character, or the length.
size_t find_white_space(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    if (text::is_white_space(text::next_char(text, i))) return start;
  }
  return text.size();
}

using Attributes = std::vector<std::pair<std::string, std::string>>;

// The anchor's attributes as bookmark files write them: a value may follow "=" after white space,
// and an unclosed quote runs to the end of the tag.
Attributes anchor_attributes(std::string_view rest) {
  Attributes pairs;
  while (true) {
    const size_t eq = rest.find('=');
    if (eq == std::string_view::npos) break;
    auto words = text::split_white_space(rest.substr(0, eq));
    std::string name = words.empty() ? std::string() : ascii_lower(words.back());
    std::string_view value_part = text::trim_start(rest.substr(eq + 1));
    if (value_part.empty()) {
      pairs.emplace_back(std::move(name), std::string());
      break;
    }
    std::string_view value;
    if (value_part[0] == '"' || value_part[0] == '\'') {
      const size_t close = value_part.find(value_part[0], 1);
      if (close == std::string_view::npos) {
        value = value_part.substr(1);
        rest = {};
      } else {
        value = value_part.substr(1, close - 1);
        rest = value_part.substr(close + 1);
      }
    } else {
      const size_t end = find_white_space(value_part);
      value = value_part.substr(0, end);
      rest = value_part.substr(end);
    }
    pairs.emplace_back(std::move(name), std::string(value));
  }
  return pairs;
}

const std::string* attribute(const Attributes& pairs, std::string_view name) {
  for (const auto& [key, value] : pairs)
    if (key == name) return &value;
  return nullptr;
}

// The open lists, innermost last. Each keeps where the innermost named folder that is not one of
// the browsers' own sits, so a bookmark finds its folder tag at once however deep it lies (a file
// of thousands of nested "Bookmarks bar" lists would otherwise be walked for every bookmark).
class FolderStack {
 public:
  void push(const std::string& name) {
    Folder folder;
    folder.usable = folders_.empty() ? kNone : folders_.back().usable;
    if (!name.empty() && !is_generic_folder_name(name)) {
      folder.tag = folder_tag(name);
      folder.usable = folders_.size();
    }
    folders_.push_back(std::move(folder));
  }
  void pop() {
    if (!folders_.empty()) folders_.pop_back();
  }
  const std::string& innermost_tag() const {
    static const std::string none;
    return folders_.empty() || folders_.back().usable == kNone ? none : folders_[folders_.back().usable].tag;
  }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  struct Folder {
    std::string tag;  // empty unless this folder gives the tag
    size_t usable;    // index of the innermost folder that gives a tag, this one included
  };
  std::vector<Folder> folders_;
};

bool passes_final_filter(const ImportEntry& entry) {
  return entry.kind == "quote" || starts_with(entry.url, "http://") || starts_with(entry.url, "https://");
}

}  // namespace

std::vector<ImportEntry> read_bookmark_html(std::string_view text) {
  const std::string lower = ascii_lower(text);
  const std::string_view L = lower;
  std::vector<ImportEntry> entries;
  FolderStack folders;
  std::optional<std::string> pending_heading;
  // A "<dd>" describes what came just before it. After a folder heading that is the folder, whose
  // description must not replace the note of the last bookmark read.
  bool description_for_bookmark = false;
  size_t pos = 0;
  while (true) {
    const size_t p = L.find('<', pos);
    if (p == std::string_view::npos) break;
    const std::string_view R = L.substr(p);
    if (R.size() < 3) {
      pos = p + 1;
    } else if (starts_with(R, "<h3")) {
      const size_t e = find_or(R, "</h3", R.size());
      const size_t g = R.substr(0, e).find('>');
      std::string_view name = g == std::string_view::npos ? std::string_view() : text.substr(p + g + 1, e - g - 1);
      pending_heading = std::string(text::trim(web::decode_html_entities(name)));
      description_for_bookmark = false;
      pos = p + e;
    } else if (starts_with(R, "<dl")) {
      folders.push(pending_heading.value_or(std::string()));
      pending_heading.reset();
      pos = p + 3;
    } else if (R.size() == 3 && R != "<a ") {
      pos = p + 1;
    } else if (starts_with(R, "</dl")) {
      folders.pop();
      pos = p + 4;
    } else if (starts_with(R, "<a ")) {
      const size_t g = R.find('>');
      if (g == std::string_view::npos) break;  // an anchor never closed: keep what was read
      const size_t k = find_or(R, "</a", R.size());
      const Attributes attrs = anchor_attributes(text.substr(p + 2, g - 2));
      ImportEntry entry;
      std::string tags;
      if (const std::string* value = attribute(attrs, "tags")) {
        tags = web::decode_html_entities(*value);
        std::replace(tags.begin(), tags.end(), ',', ' ');
      }
      if (const std::string& folder = folders.innermost_tag(); !folder.empty()) tags += " " + folder;
      set_entry_tags(entry, tags);
      if (const std::string* href = attribute(attrs, "href")) entry.url = web::decode_html_entities(*href);
      const size_t title_begin = std::min(k, g) + 1;
      entry.title = web::decode_html_entities(text::trim(text.substr(p + title_begin, k - std::min(k, title_begin))));
      if (const std::string* added = attribute(attrs, "add_date"))
        entry.created = epoch_number_ms(web::decode_html_entities(*added));
      entries.push_back(std::move(entry));
      description_for_bookmark = true;
      pos = p + std::max(k, g + 1);
    } else if (starts_with(R, "<dd>")) {
      size_t e = L.find('<', p + 4);
      if (e == std::string_view::npos) e = L.size();
      if (description_for_bookmark)
        entries.back().note = std::string(text::trim(web::decode_html_entities(text.substr(p + 4, e - p - 4))));
      pos = e;
    } else {
      pos = p + 1;
    }
  }
  return entries;
}

std::vector<ImportEntry> parse_import_file(std::string_view text) {
  while (starts_with(text, kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  const std::string head = ascii_lower(text::take_chars(text, 512));
  std::vector<ImportEntry> entries;
  if (head.find("<!doctype netscape") != std::string::npos || head.find("<dl") != std::string::npos ||
      head.find("<a href") != std::string::npos) {
    entries = read_bookmark_html(text);
  } else if (text.find("==========") != std::string_view::npos && text.find("| ") != std::string_view::npos) {
    entries = read_kindle_clippings(text);
  } else {
    entries = read_csv_import(text);
  }
  std::erase_if(entries, [](const ImportEntry& entry) { return !passes_final_filter(entry); });
  return entries;
}

}  // namespace pebblenook::import
