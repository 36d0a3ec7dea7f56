#include "export/highlights_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <map>

#include <nlohmann/json.hpp>

#include "core/files.h"
#include "library/library.h"
#include "markdown/item_file.h"
#include "text/unicode.h"
#include "web/url_key.h"

namespace pebblenook {

namespace {

constexpr size_t NAME_LIMIT = 80;
// File names are limited to 255 bytes; room is left for " 99999", ".md" and the ".tmp" of the write.
constexpr size_t NAME_BYTE_LIMIT = 200;
// Enough of a file to see its front matter.
constexpr size_t HEAD_BYTES = 65536;
constexpr size_t AUTHOR_LIMIT = 119;

std::string json_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The lines of text split at line feeds, a carriage return before a line feed dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (end < text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

void append_quote_block(std::string& out, const QuoteRow& quote) {
  std::string_view content = text::trim(quote.content);
  if (!content.empty()) {
    for (std::string_view line : split_lines(content)) {
      if (text::trim(line).empty())
        out += ">\n";
      else
        out += "> " + std::string(text::trim_end(line)) + "\n";
    }
  }
  std::string_view note = text::trim(quote.note);
  if (!note.empty()) out += "\n**Note:** " + std::string(note) + "\n";
  out += "\n*" + format_utc_timestamp(quote.created_at).substr(0, 10) + "*\n\n";
}

// The longest prefix of text of at most max bytes that ends on a character boundary.
std::string cut_to_bytes(std::string_view text, size_t max) {
  size_t end = 0;
  for (size_t i = 0; i < text.size();) {
    size_t next = i;
    text::next_char(text, next);
    if (next > max) break;
    end = i = next;
  }
  return std::string(text.substr(0, end));
}

// The first bytes of an existing file; nothing when there is no file there. Anything that is not a
// regular file reads as foreign (an empty head), so it is never replaced.
std::optional<std::string> read_file_head(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? std::nullopt : std::optional<std::string>("");
  if (!S_ISREG(st.st_mode)) return std::string();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::string();
  std::string head(HEAD_BYTES, '\0');
  ssize_t n;
  do {
    n = ::read(fd, head.data(), head.size());
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  head.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return head;
}

}  // namespace

std::vector<HighlightSource> group_highlight_sources(std::vector<QuoteRow> quotes) {
  std::vector<HighlightSource> sources;
  std::map<std::string, size_t> by_key;
  for (auto& quote : quotes) {
    std::string key = !quote.url_key.empty() ? quote.url_key : "title:" + text::to_lower(quote.title);
    auto [at, fresh] = by_key.emplace(key, sources.size());
    if (fresh) sources.push_back({key, {}});
    sources[at->second].quotes.push_back(std::move(quote));
  }
  return sources;
}

std::string highlight_display_title(const HighlightSource& source) {
  const QuoteRow& first = source.quotes.front();
  std::string title(text::trim(first.title));
  if (title.empty()) title = domain_of(first.url);
  if (title.empty()) title = "Untitled";
  return title;
}

std::string highlight_file_text(const std::string& display_title, const std::vector<QuoteRow>& quotes) {
  std::string out = "---\ntitle: " + json_string(display_title) + "\n";
  if (!quotes.empty()) {
    const QuoteRow& first = quotes.front();
    if (!first.url.empty()) {
      out += "url: " + json_string(first.url) + "\n";
    } else if (!first.description.empty() && text::char_count(first.description) <= AUTHOR_LIMIT) {
      out += "author: " + json_string(text::trim(first.description)) + "\n";
    }
  }
  out += "tags: [highlights]\n---\n\n# " + display_title + "\n\n";
  for (const auto& quote : quotes) append_quote_block(out, quote);
  return out;
}

std::string highlight_base_name(const std::string& display_title) {
  std::string kept;
  for (size_t i = 0; i < display_title.size();) {
    char32_t c = text::next_char(display_title, i);
    if (c == '-' || text::is_alphanumeric(c))
      text::append_utf8(kept, c);
    else
      kept += ' ';
  }
  std::string name;
  size_t length = 0;
  for (const auto& word : text::split_white_space(kept)) {
    size_t word_length = text::char_count(word);
    if (length + word_length > NAME_LIMIT) break;
    const size_t bytes = name.size() + (name.empty() ? 0 : 1) + word.size();
    if (bytes > NAME_BYTE_LIMIT) {
      // Letters of most scripts take two to four bytes: the file system's limit comes first.
      // A first word that alone is too long is cut at a character boundary.
      if (name.empty()) name = cut_to_bytes(word, NAME_BYTE_LIMIT);
      break;
    }
    if (!name.empty()) name += ' ';
    name += word;
    length += word_length;
  }
  if (name.empty()) name = "Untitled";
  return name;
}

std::string highlight_file_name(const std::string& display_title, std::set<std::string>& used) {
  return unique_highlight_name(highlight_base_name(display_title), used, [](const std::string&) { return true; });
}

std::string unique_highlight_name(const std::string& base, std::set<std::string>& used,
                                  const std::function<bool(const std::string&)>& may_write) {
  std::string chosen = base;
  for (int n = 2; used.count(text::to_lower(chosen)) || !may_write(chosen); ++n)
    chosen = base + " " + std::to_string(n);
  used.insert(text::to_lower(chosen));
  return chosen;
}

bool written_by_highlights_export(std::string_view text) {
  // The front matter this export writes: "title", then "url" or "author" or neither, then
  // "tags: [highlights]", between "---" lines.
  if (!text.starts_with("---\ntitle: ")) return false;
  size_t pos = 4;
  while (pos < text.size()) {
    const size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) return false;
    std::string_view line = text.substr(pos, end - pos);
    if (line == "tags: [highlights]") return text.substr(end + 1).starts_with("---\n");
    if (!line.starts_with("title: ") && !line.starts_with("url: ") && !line.starts_with("author: ")) return false;
    pos = end + 1;
  }
  return false;
}

Result<uint64_t> write_highlights(const Library& library, const std::string& folder) {
  auto stmt = library.db.prepare(
      "SELECT url, url_key, title, description, content, note, tags, created_at FROM items WHERE kind = 'quote' "
      "ORDER BY created_at");
  if (!stmt) return make_error(stmt.error());
  std::vector<QuoteRow> quotes;
  while (true) {
    auto row = stmt->step();
    if (!row) return make_error(row.error());
    if (!*row) break;
    quotes.push_back({stmt->column_text(0), stmt->column_text(1), stmt->column_text(2), stmt->column_text(3),
                      stmt->column_text(4), stmt->column_text(5), stmt->column_text(6), stmt->column_int(7)});
  }
  auto sources = group_highlight_sources(std::move(quotes));

  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return make_error(os_error_text(error.value()));
  std::set<std::string> used;
  // A file of the chosen name that this export did not write is the user's: the source takes the
  // next free name instead.
  auto may_write = [&folder](const std::string& name) {
    auto head = read_file_head(folder + "/" + name + ".md");
    return !head || written_by_highlights_export(*head);
  };
  for (const auto& source : sources) {
    const std::string title = highlight_display_title(source);
    const std::string name = unique_highlight_name(highlight_base_name(title), used, may_write);
    if (auto written = write_file_replacing(folder + "/" + name + ".md", highlight_file_text(title, source.quotes));
        !written)
      return make_error(written.error());
  }
  return sources.size();
}

}  // namespace pebblenook
