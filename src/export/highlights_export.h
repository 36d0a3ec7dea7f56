#pragma once
// Saved quotes written out as Markdown files, one per source (a web page or a book), for a notes
// application's folder.
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace pebblenook {

struct Library;

struct QuoteRow {
  std::string url;
  std::string url_key;
  std::string title;
  std::string description;
  std::string content;
  std::string note;
  std::string tags;
  int64_t created_at = 0;
};

struct HighlightSource {
  std::string key;
  std::vector<QuoteRow> quotes;  // oldest first
};

// Groups quotes (oldest first) by their URL key, else by their lower-cased title; sources in the
// order their first quote appears.
std::vector<HighlightSource> group_highlight_sources(std::vector<QuoteRow> quotes);
// The first quote's trimmed title, else its URL's domain, else "Untitled".
std::string highlight_display_title(const HighlightSource& source);
std::string highlight_file_text(const std::string& display_title, const std::vector<QuoteRow>& quotes);
// The file name (without ".md") for a display title, unique in used regardless of letter case;
// records the name in used (lower-cased).
std::string highlight_file_name(const std::string& display_title, std::set<std::string>& used);
// The name before uniqueness: letters, digits and "-" of the title, whole words up to 80
// characters and 200 bytes (a first word longer than that cut at a character boundary), else
// "Untitled".
std::string highlight_base_name(const std::string& display_title);
// base, else base + " 2", " 3" ...: the first not in used (regardless of letter case) that
// may_write accepts; recorded in used.
std::string unique_highlight_name(const std::string& base, std::set<std::string>& used,
                                  const std::function<bool(const std::string&)>& may_write);
// Whether a file's text begins with the front matter this export writes.
bool written_by_highlights_export(std::string_view text);

// Writes one file per source of the library's quotes into folder (created when missing) and
// answers the number of sources. A file of the same name is replaced only when an earlier export
// wrote it (its front matter says so); otherwise the source takes the next free name.
Result<uint64_t> write_highlights(const Library& library, const std::string& folder);

}  // namespace pebblenook
