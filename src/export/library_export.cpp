/*
 * Loads the items table into memory, newest first, and writes it to disk as one text. write_export
 * drives the path: each row becomes an Item, one of the two writers formats them all, and
 * write_whole_file stores the result. The target is opened only after the text is complete, so a
 * failing query leaves an existing file as it was.
 */
#include "export/library_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/files.h"
#include "library/library.h"

namespace pebblenook {

namespace {

// The search resumes behind the inserted text, so a replacement that contains from, such as
// "&amp;" for "&", is not matched again. from must not be empty, or the loop would never end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Creates the file or empties it, then writes the text in one piece.
Status write_whole_file(const std::string& path, std::string_view text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return make_error(os_error_text(errno));
  size_t done = 0;
  while (done < text.size()) {
    // A write may take fewer bytes than asked for, so each round continues at done.
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first because close may overwrite errno.
      int err = errno;
      ::close(fd);
      return make_error(os_error_text(err));
    }
    done += static_cast<size_t>(n);
  }
  // Closing can still report a failed write, so its result counts too.
  if (::close(fd) != 0) return make_error(os_error_text(errno));
  return {};
}

}  // namespace

std::string escape_html(std::string_view text) {
  // The ampersand goes first; later it would turn the "&lt;" made from "<" into "&amp;lt;".
  std::string out = replace_all(std::string(text), "&", "&amp;");
  out = replace_all(std::move(out), "<", "&lt;");
  out = replace_all(std::move(out), ">", "&gt;");
  return replace_all(std::move(out), "\"", "&quot;");
}

std::string write_items_json(const std::vector<Item>& items) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const auto& item : items) array.push_back(item_to_json(item));
  // Invalid UTF-8 becomes the replacement character here; the default handler would throw.
  return array.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string write_bookmarks_html(const std::vector<Item>& items, uint64_t& count) {
  std::string out =
      "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
      "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
      "<TITLE>pebblenook</TITLE>\n"
      "<H1>pebblenook</H1>\n"
      "<DL><p>\n";
  count = 0;
  for (const auto& item : items) {
    if (item.url.empty()) continue;
    const std::string tags = replace_all(item.tags, " ", ",");
    const std::string& label = item.title.empty() ? item.url : item.title;
    // created_at is in milliseconds and ADD_DATE in seconds: 1700000000000 is written as
    // 1700000000.
    out += fmt::format("<DT><A HREF=\"{}\" ADD_DATE=\"{}\" TAGS=\"{}\">{}</A>\n", escape_html(item.url),
                       item.created_at / 1000, escape_html(tags), escape_html(label));
    if (!item.note.empty()) out += "<DD>" + escape_html(item.note) + "\n";
    ++count;
  }
  out += "</DL><p>\n";
  return out;
}

Result<uint64_t> write_export(const Library& library, const std::string& path, std::string_view format) {
  auto stmt =
      library.db.prepare(fmt::format("SELECT {}, items.content FROM items ORDER BY created_at DESC", ITEM_COLUMNS));
  if (!stmt) return make_error(stmt.error());
  std::vector<Item> items;
  while (true) {
    auto row = stmt->step();
    if (!row) return make_error(row.error());
    if (!*row) break;
    auto item = item_from_row(library, *stmt);
    if (!item) return make_error(item.error());
    items.push_back(std::move(*item));
  }
  uint64_t count = items.size();
  // JSON keeps the count of all items; the bookmark writer overwrites it, so 10 items of which 3
  // lack a URL answer 7.
  std::string text = format == "json" ? write_items_json(items) : write_bookmarks_html(items, count);
  if (auto written = write_whole_file(path, text); !written) return make_error(written.error());
  return count;
}

}  // namespace pebblenook
