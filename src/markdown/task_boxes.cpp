#include "markdown/task_boxes.h"

#include <algorithm>

#include "markdown/html_blocks.h"
#include "text/unicode.h"

namespace pebblenook {

namespace {

// Block structure as CommonMark (and the front end's renderer) reads it, line by line: a stack of
// open containers (block quotes and list items) and the open leaf block. Only what decides whether
// a line starts a rendered task item is modelled: raw HTML blocks (whose text is shown, not
// rendered, so a task line there is no box) as the renderer delimits them; tables as paragraphs.
enum class Leaf { None, Paragraph, FencedCode, IndentedCode, Html };

struct Container {
  bool quote = false;
  size_t content_indent = 0;  // list items: columns from the parent's content to this item's content
};

// A position in one line, counting columns with tab stops of 4. A tab that is only partly consumed
// leaves the rest of its width as virtual spaces.
struct Cursor {
  std::string_view s;
  size_t pos = 0;
  size_t col = 0;
  size_t virtual_spaces = 0;

  bool at_end() const { return pos >= s.size(); }
  char peek() const { return at_end() ? '\0' : s[pos]; }

  // Columns of white space from here, and the byte where it ends.
  size_t indent(size_t* end = nullptr) const {
    size_t cols = virtual_spaces, c = col, p = pos;
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) {
      size_t w = s[p] == '\t' ? 4 - c % 4 : 1;
      cols += w;
      c += w;
      ++p;
    }
    if (end) *end = p;
    return cols;
  }

  // Consumes n columns of white space (the caller has checked that there are that many).
  void advance_columns(size_t n) {
    size_t from_virtual = n < virtual_spaces ? n : virtual_spaces;
    virtual_spaces -= from_virtual;
    n -= from_virtual;
    while (n > 0 && pos < s.size()) {
      size_t w = s[pos] == '\t' ? 4 - col % 4 : 1;
      ++pos;
      col += w;
      if (w > n) {
        virtual_spaces = w - n;
        n = 0;
      } else {
        n -= w;
      }
    }
  }

  // Skips all white space.
  void skip_indent() {
    size_t end;
    size_t cols = indent(&end);
    advance_columns(cols);
  }

  bool rest_blank() const {
    size_t end;
    indent(&end);
    return end >= s.size();
  }
};

struct Marker {
  bool ordered = false;
  bool starts_at_one = false;
  size_t width = 0;  // bytes of the marker itself
};

// A list marker at the cursor's byte (white space already skipped): "-", "*", "+", or 1 to 9
// digits and "." or ")", followed by white space or the end of the line.
std::optional<Marker> list_marker(const Cursor& c) {
  std::string_view s = c.s.substr(c.pos);
  Marker m;
  if (!s.empty() && (s[0] == '-' || s[0] == '*' || s[0] == '+')) {
    m.width = 1;
  } else {
    size_t digits = 0;
    while (digits < s.size() && digits < 10 && s[digits] >= '0' && s[digits] <= '9') ++digits;
    if (digits == 0 || digits > 9 || digits >= s.size() || (s[digits] != '.' && s[digits] != ')')) return std::nullopt;
    m.ordered = true;
    m.starts_at_one = digits == 1 && s[0] == '1';
    m.width = digits + 1;
  }
  if (m.width < s.size() && s[m.width] != ' ' && s[m.width] != '\t') return std::nullopt;
  return m;
}

bool is_thematic_break(std::string_view s) {
  char kind = 0;
  int count = 0;
  for (char ch : s) {
    if (ch == ' ' || ch == '\t') continue;
    if (ch != '-' && ch != '*' && ch != '_') return false;
    if (kind && ch != kind) return false;
    kind = ch;
    ++count;
  }
  return count >= 3;
}

// "```" (no backtick in the rest of the line) or "~~~": the fence character and its run length.
std::optional<std::pair<char, size_t>> fence_open(std::string_view s) {
  if (s.empty() || (s[0] != '`' && s[0] != '~')) return std::nullopt;
  size_t n = s.find_first_not_of(s[0]);
  if (n == std::string_view::npos) n = s.size();
  if (n < 3) return std::nullopt;
  if (s[0] == '`' && s.substr(n).find('`') != std::string_view::npos) return std::nullopt;
  return std::pair{s[0], n};
}

bool is_atx_heading(std::string_view s) {
  size_t n = s.find_first_not_of('#');
  if (n == std::string_view::npos) n = s.size();
  return n >= 1 && n <= 6 && (n == s.size() || s[n] == ' ' || s[n] == '\t');
}

// Whether the rest of the line, at the cursor, starts a block that ends a lazy paragraph line.
bool starts_block(Cursor c) {
  if (c.indent() >= 4) return false;
  const size_t indent = c.indent();
  c.skip_indent();
  std::string_view rest = c.s.substr(c.pos);
  if (rest.empty()) return true;
  auto html = html_block_start(rest, indent);
  return rest[0] == '>' || fence_open(rest) || is_atx_heading(rest) || is_thematic_break(rest) ||
         list_marker(c).has_value() || (html && html->may_interrupt_paragraph);
}

// "[ ]", "[x]" or "[X]", then spaces or tabs, then something that is not white space: the front
// end's renderer draws a box only for such an item.
bool task_box_at(std::string_view s) {
  if (s.size() < 5 || s[0] != '[' || s[2] != ']' || (s[1] != ' ' && s[1] != 'x' && s[1] != 'X')) return false;
  size_t i = 3;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  if (i == 3 || i == s.size()) return false;
  char32_t next = text::next_char(s, i);
  return !text::is_white_space(next) && next != 0xFEFF;
}

class BoxFinder {
 public:
  void line(std::string_view text, size_t line_number, size_t line_start) {
    Cursor c{text};
    bool blank = c.rest_blank();

    size_t matched = 0;
    for (const Container& k : containers_) {
      if (k.quote) {
        size_t end;
        if (c.indent(&end) > 3 || end >= text.size() || text[end] != '>') break;
        c.skip_indent();
        ++c.pos;
        ++c.col;
        if (c.peek() == ' ' || c.peek() == '\t') c.advance_columns(1);
      } else if (!blank) {
        if (c.indent() < k.content_indent) break;
        c.advance_columns(k.content_indent);
      }
      ++matched;
    }
    bool all_matched = matched == containers_.size();

    if (leaf_ == Leaf::FencedCode) {
      if (all_matched) {
        if (c.indent() <= 3) {
          Cursor f = c;
          f.skip_indent();
          std::string_view rest = f.s.substr(f.pos);
          size_t n = rest.find_first_not_of(fence_char_);
          if (n == std::string_view::npos) n = rest.size();
          if (n >= fence_len_ && rest.substr(n).find_first_not_of(" \t") == std::string_view::npos) leaf_ = Leaf::None;
        }
        return;
      }
      leaf_ = Leaf::None;
    }
    if (leaf_ == Leaf::Html) {
      if (all_matched) {
        // Kinds 6 and 7 end at a blank line, the others at the line holding their end marker.
        if (html_.end.empty() ? blank : html_block_ends_in(text.substr(std::min(c.pos, text.size())), html_))
          leaf_ = Leaf::None;
        return;
      }
      leaf_ = Leaf::None;
    }
    if (leaf_ == Leaf::IndentedCode) {
      if (all_matched && (blank || c.indent() >= 4)) return;
      leaf_ = Leaf::None;
    }
    if (!all_matched && leaf_ == Leaf::Paragraph && !blank && !starts_block(c)) return;  // lazy line

    if (!all_matched) {
      containers_.resize(matched);
      leaf_ = Leaf::None;
    }
    if (blank) {
      leaf_ = Leaf::None;
      return;
    }

    for (;;) {
      if (c.rest_blank()) return;
      if (c.indent() >= 4) {
        if (leaf_ != Leaf::Paragraph) leaf_ = Leaf::IndentedCode;
        return;
      }
      size_t before = c.indent();
      c.skip_indent();
      std::string_view rest = text.substr(c.pos);
      if (rest[0] == '>') {
        ++c.pos;
        ++c.col;
        if (c.peek() == ' ' || c.peek() == '\t') c.advance_columns(1);
        containers_.push_back({true, 0});
        leaf_ = Leaf::None;
        continue;
      }
      if (auto fence = fence_open(rest)) {
        leaf_ = Leaf::FencedCode;
        fence_char_ = fence->first;
        fence_len_ = fence->second;
        return;
      }
      if (is_atx_heading(rest) || is_thematic_break(rest)) {
        leaf_ = Leaf::None;
        return;
      }
      // What stands inside raw HTML is shown as text: a task line there is no box.
      if (auto html = html_block_start(rest, before);
          html && (leaf_ != Leaf::Paragraph || html->may_interrupt_paragraph)) {
        leaf_ = html->ends_on_this_line ? Leaf::None : Leaf::Html;
        html_ = *html;
        return;
      }
      auto marker = list_marker(c);
      if (marker) {
        Cursor after = c;
        after.pos += marker->width;
        after.col += marker->width;
        bool empty_item = after.rest_blank();
        // A list item interrupts a paragraph only when it has content and, if ordered, starts at 1.
        if (leaf_ == Leaf::Paragraph && (empty_item || (marker->ordered && !marker->starts_at_one))) return;
        size_t spaces = empty_item ? 1 : after.indent();
        if (spaces > 4) spaces = 1;  // the item starts with indented code
        containers_.push_back({false, before + marker->width + spaces});
        leaf_ = Leaf::None;
        if (empty_item) return;
        after.advance_columns(spaces);
        c = after;
        if (c.virtual_spaces == 0 && task_box_at(text.substr(c.pos))) {
          boxes_.push_back({line_number, line_start + c.pos + 1, text[c.pos + 1] != ' '});
          leaf_ = Leaf::Paragraph;
          return;
        }
        continue;
      }
      leaf_ = Leaf::Paragraph;
      return;
    }
  }

  std::vector<TaskBox> take() { return std::move(boxes_); }

 private:
  std::vector<Container> containers_;
  Leaf leaf_ = Leaf::None;
  HtmlBlockStart html_;
  char fence_char_ = 0;
  size_t fence_len_ = 0;
  std::vector<TaskBox> boxes_;
};

}  // namespace

std::vector<TaskBox> find_task_boxes(std::string_view body) {
  BoxFinder finder;
  size_t start = 0, number = 0;
  while (start <= body.size()) {
    size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    std::string_view text = body.substr(start, end - start);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    finder.line(text, number, start);
    if (end == body.size()) break;
    start = end + 1;
    ++number;
  }
  return finder.take();
}

std::optional<std::string> toggle_task_box(std::string_view body, uint64_t index) {
  auto boxes = find_task_boxes(body);
  if (index >= boxes.size()) return std::nullopt;
  std::string out(body);
  char& mark = out[boxes[index].offset];
  mark = mark == ' ' ? 'x' : ' ';
  return out;
}

}  // namespace pebblenook
