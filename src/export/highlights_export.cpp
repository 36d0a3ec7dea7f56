#include "export/highlights_export.h"

#include <filesystem>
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

std::string highlight_file_name(const std::string& display_title, std::set<std::string>& used) {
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
    if (!name.empty()) name += ' ';
    name += word;
    length += word_length;
  }
  if (name.empty()) name = "Untitled";
  std::string chosen = name;
  for (int n = 2; used.count(text::to_lower(chosen)); ++n) chosen = name + " " + std::to_string(n);
  used.insert(text::to_lower(chosen));
  return chosen;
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
  for (const auto& source : sources) {
    const std::string title = highlight_display_title(source);
    const std::string name = highlight_file_name(title, used);
    if (auto written = write_file_replacing(folder + "/" + name + ".md", highlight_file_text(title, source.quotes));
        !written)
      return make_error(written.error());
  }
  return sources.size();
}

}  // namespace pebblenook
