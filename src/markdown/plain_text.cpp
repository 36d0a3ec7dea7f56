/*
 * Turns Markdown into running prose line by line, and builds an item's embedding text from that
 * prose and its other fields. Each line either becomes a paragraph break or loses its leading
 * marks and link targets and is joined to its neighbours by a space. Emphasis characters go in one
 * pass at the end, once fences have been recognised by their backticks.
 */
#include "markdown/plain_text.h"

#include <vector>

#include "text/unicode.h"

namespace pebblenook {
namespace {

bool is_blank(std::string_view line) { return text::trim_start(line).empty(); }

// Leading list, quote and rule marks.
std::string_view strip_marks(std::string_view t) {
  // Marks go in any mix, so "> - text" gives "text"; digits are not among them, so "1. text" stays
  // whole.
  size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '*' || t[i] == '+' || t[i] == '-' || t[i] == '>')) ++i;
  return t.substr(i);
}

// "[text](target)" becomes "text"; any other "[" stays. A link whose ")" never comes takes the
// rest of the line with it.
void append_without_links(std::string& out, std::string_view t) {
  size_t pos = 0;
  while (pos < t.size()) {
    size_t open = t.find('[', pos);
    if (open == std::string_view::npos) break;
    out.append(t.substr(pos, open - pos));
    size_t close = t.find(']', open + 1);
    if (close != std::string_view::npos && close + 1 < t.size() && t[close + 1] == '(') {
      out.append(t.substr(open + 1, close - open - 1));
      size_t paren = t.find(')', close + 2);
      if (paren == std::string_view::npos) return;
      pos = paren + 1;
    } else {
      // Only the bracket is passed over, so a link later in the same text is still found: "[ ]
      // [a](b)" gives "[ ] a".
      out += '[';
      pos = open + 1;
    }
  }
  if (pos < t.size()) out.append(t.substr(pos));
}

}  // namespace

std::string markdown_to_plain(std::string_view markdown) {
  std::string out;
  out.reserve(markdown.size() + 16);
  bool in_code = false;
  size_t start = 0;
  while (start < markdown.size()) {
    size_t lf = markdown.find('\n', start);
    size_t end = lf == std::string_view::npos ? markdown.size() : lf;
    std::string_view line = markdown.substr(start, end - start);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = lf == std::string_view::npos ? markdown.size() : lf + 1;

    std::string_view t = text::trim_start(line);
    if (t.starts_with("```")) {
      // A fence line itself adds nothing. One that is never closed turns every following line into
      // a break.
      in_code = !in_code;
      continue;
    }
    if (in_code || t.starts_with("|") || t.starts_with("#") || t.starts_with("![")) {
      out += "\n\n";
      continue;
    }
    append_without_links(out, strip_marks(t));
    // The untouched line is tested, so a line of marks alone, such as "---", adds a space and no
    // paragraph break.
    out += is_blank(line) ? "\n\n" : " ";
  }
  // This also reaches inside words: "snake_case" becomes "snakecase".
  std::erase_if(out, [](char c) { return c == '*' || c == '_' || c == '`'; });
  return out;
}

std::string item_embedding_text(std::string_view title, std::string_view description, std::string_view note,
                                std::string_view tags, std::string_view content, std::string_view ocr) {
  std::string tags2(tags);
  for (char& c : tags2)
    if (c == '-') c = ' ';
  std::string plain = markdown_to_plain(content);

  std::string body;
  bool any = false;
  // The order matters: the cut below drops text from the end, so the ocr text is lost first.
  for (std::string_view part : {description, note, std::string_view(tags2), std::string_view(plain), ocr}) {
    std::string_view p = text::trim(part);
    if (p.empty()) continue;
    if (any) body += ". ";
    body.append(p);
    any = true;
  }
  std::string_view t = text::trim(title);
  if (t.empty() && !any) return {};
  std::string result = "title: ";
  result.append(t.empty() ? std::string_view("none") : t);
  result += " | text: ";
  // Only the body is cut; the title keeps its full length.
  result += text::take_chars(body, 2000);
  return result;
}

}  // namespace pebblenook
