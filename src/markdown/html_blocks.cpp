/*
 * Decides from a single line whether a raw HTML block starts there, which of seven kinds it is,
 * and whether it already ends on that line. html_block_start tries the kinds in turn, and the
 * first that fits wins. The HtmlBlockStart it returns carries the end marker that
 * html_block_ends_in then looks for in later lines. Kinds 6 and 7 carry no marker, so for them
 * html_block_ends_in answers false on every line. The tag helpers skip the first character
 * unchecked; html_block_start makes sure beforehand that it is "<".
 */
#include "markdown/html_blocks.h"

#include <array>

namespace pebblenook {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_word(char c) { return is_letter(c) || (c >= '0' && c <= '9') || c == '_'; }
bool is_space(char c) { return c == ' ' || c == '\t'; }

// Only s is lowered, so prefix must already be lower case or it can never match its capitals.
bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (lower(s[i]) != prefix[i]) return false;
  return true;
}

// Adding the needle's size to i, rather than subtracting it from the line's, keeps a short line
// from wrapping the unsigned numbers; a start past the end just finds nothing.
size_t find_nocase(std::string_view s, std::string_view needle, size_t from) {
  for (size_t i = from; i + needle.size() <= s.size(); ++i)
    if (starts_with_nocase(s.substr(i), needle)) return i;
  return std::string_view::npos;
}

constexpr std::array<std::string_view, 4> RAW_TEXT_TAGS = {"script", "pre", "style", "textarea"};

// Block-level tags, the renderer's list.
constexpr std::string_view BLOCK_TAGS[] = {
    "address",  "article",    "aside",  "base",    "basefont", "blockquote", "body",     "caption", "center",
    "col",      "colgroup",   "dd",     "details", "dialog",   "dir",        "div",      "dl",      "dt",
    "fieldset", "figcaption", "figure", "footer",  "form",     "frame",      "frameset", "h1",      "h2",
    "h3",       "h4",         "h5",     "h6",      "head",     "header",     "hr",       "html",    "iframe",
    "legend",   "li",         "link",   "main",    "menu",     "menuitem",   "meta",     "nav",     "noframes",
    "ol",       "optgroup",   "option", "p",       "param",    "search",     "section",  "summary", "table",
    "tbody",    "td",         "tfoot",  "th",      "thead",    "title",      "tr",       "track",   "ul"};

// "<div", "</DIV": the block-level tag name after "<" or "</", then a space, ">", "/>" or the end
// of the line. case_sensitive: as the check for interrupting a paragraph, which only knows lower case.
bool block_tag_at(std::string_view s, bool case_sensitive) {
  size_t i = 1;
  if (i < s.size() && s[i] == '/') ++i;
  size_t end = i;
  while (end < s.size() && (is_word(s[end]) || s[end] == '-')) ++end;
  // The whole run of name characters is compared, so "<divider>" does not pass for "div". Digits
  // belong to the run, which lets "h1" match.
  std::string_view name = s.substr(i, end - i);
  bool known = false;
  for (std::string_view tag : BLOCK_TAGS) {
    if (name.size() != tag.size()) continue;
    bool same = true;
    for (size_t k = 0; k < tag.size() && same; ++k) same = (case_sensitive ? name[k] : lower(name[k])) == tag[k];
    known = known || same;
  }
  if (!known) return false;
  std::string_view after = s.substr(end);
  return after.empty() || after[0] == ' ' || after[0] == '>' || after.starts_with("/>");
}

// Compares the beginning of the name only, so "<preview>" counts as "pre" here.
bool starts_with_raw_text_tag(std::string_view s) {
  for (std::string_view tag : RAW_TEXT_TAGS)
    if (starts_with_nocase(s.substr(1), tag)) return true;
  return false;
}

// A complete open or closing tag with nothing but spaces or tabs after it on the line.
bool whole_line_tag(std::string_view s) {
  size_t i = 1;
  const bool closing = i < s.size() && s[i] == '/';
  if (closing) ++i;
  if (i >= s.size() || !is_letter(s[i])) return false;
  // From i - 1 the text starts with the "<" or "/" before the name, the one character the helper
  // skips. Both "<pre>" and "</pre>" are therefore refused.
  if (starts_with_raw_text_tag(s.substr(i - 1))) return false;
  while (i < s.size() && (is_word(s[i]) || s[i] == '-')) ++i;
  auto rest_blank = [&](size_t from) {
    for (size_t k = from; k < s.size(); ++k)
      if (!is_space(s[k])) return false;
    return true;
  };
  // A closing tag takes no attributes: after the name only blanks may come before ">".
  if (closing) {
    while (i < s.size() && (is_space(s[i]))) ++i;
    return i < s.size() && s[i] == '>' && rest_blank(i + 1);
  }
  // Each round takes one attribute, which needs at least one space before it. i moves only once
  // the attribute is complete, so on leaving the loop it stands right after the last one, or after
  // the tag name if there was none.
  for (;;) {
    size_t spaces = i;
    while (spaces < s.size() && s[spaces] == ' ') ++spaces;
    if (spaces == i || spaces >= s.size() || !(is_letter(s[spaces]) || s[spaces] == '_' || s[spaces] == ':')) break;
    // An attribute: a name, then optionally "=" and a quoted or bare value.
    size_t k = spaces + 1;
    while (k < s.size() && (is_word(s[k]) || s[k] == '.' || s[k] == ':' || s[k] == '-')) ++k;
    // Looks ahead for "=" without moving k. In "<a b c>" no "=" follows b, so k stays before the
    // space that the next round needs in front of c.
    size_t eq = k;
    while (eq < s.size() && s[eq] == ' ') ++eq;
    if (eq < s.size() && s[eq] == '=') {
      size_t v = eq + 1;
      while (v < s.size() && s[v] == ' ') ++v;
      if (v < s.size() && (s[v] == '"' || s[v] == '\'')) {
        // The value runs to the next quote of the same sort, so "it's" may stand in double quotes.
        // A quote left open on this line means no complete tag.
        const size_t close = s.find(s[v], v + 1);
        if (close == std::string_view::npos) return false;
        k = close + 1;
      } else {
        size_t b = v;
        while (b < s.size() && !is_space(s[b]) && std::string_view("\"'=<>`").find(s[b]) == std::string_view::npos) ++b;
        if (b == v) return false;
        k = b;
      }
    }
    i = k;
  }
  while (i < s.size() && s[i] == ' ') ++i;
  if (i < s.size() && s[i] == '/') ++i;
  return i < s.size() && s[i] == '>' && rest_blank(i + 1);
}

}  // namespace

std::optional<HtmlBlockStart> html_block_start(std::string_view s, size_t indent) {
  if (indent > 3 || !s.starts_with('<')) return std::nullopt;
  HtmlBlockStart start;
  // The renderer lets only these break into a paragraph, and only from the line's first column.
  const bool interrupts_at_column_0 = block_tag_at(s, true) || s.starts_with("<script") || s.starts_with("<pre") ||
                                      s.starts_with("<style") || s.starts_with("<textarea") || s.starts_with("<!--");
  // "<DIV>" and "<?" open a block too, but the flag stays false for them: the tag check above is
  // case-sensitive and "<?" is not in its list.
  start.may_interrupt_paragraph = indent == 0 && interrupts_at_column_0;
  size_t body = 0;
  for (std::string_view tag : RAW_TEXT_TAGS) {
    if (!starts_with_nocase(s.substr(1), tag)) continue;
    const size_t after = 1 + tag.size();
    // The name must end here: "<preview>" is not kind 1 and goes on to the checks below.
    if (after < s.size() && !is_space(s[after]) && s[after] != '>') continue;
    start.kind = 1;
    start.end = "</" + std::string(tag) + ">";
    // The search for the end marker starts at body, behind the opening, so that no part of the
    // opening is taken for the end.
    body = after;
    break;
  }
  if (!start.kind && s.starts_with("<!--")) {
    start.kind = 2;
    start.end = "-->";
    // In these two short comments the closing "-->" shares dashes with "<!--". The search below
    // starts at offset 4, behind those dashes, and would miss it.
    if (s.starts_with("<!-->") || s.starts_with("<!--->")) start.ends_on_this_line = true;
    body = 4;
  } else if (!start.kind && s.starts_with("<?")) {
    start.kind = 3;
    start.end = "?>";
    body = 2;
  } else if (!start.kind && s.starts_with("<![CDATA[")) {
    start.kind = 5;
    start.end = "]]>";
    body = 9;
  } else if (!start.kind && s.size() > 2 && s[1] == '!' && is_letter(s[2])) {
    start.kind = 4;
    start.end = ">";
    body = 2;
  } else if (!start.kind && block_tag_at(s, false)) {
    // Tested before kind 7, because "<div>" alone on a line passes both checks and kind 7 would
    // take away its right to interrupt a paragraph.
    start.kind = 6;
  } else if (!start.kind && whole_line_tag(s)) {
    start.kind = 7;
    start.may_interrupt_paragraph = false;
  }
  if (!start.kind) return std::nullopt;
  // Kinds 6 and 7 must stay out: their end is empty, and an empty needle is found at once, which
  // would close the block on its first line.
  if (start.kind <= 5 && !start.ends_on_this_line)
    start.ends_on_this_line = find_nocase(s, start.end, body) != std::string_view::npos;
  return start;
}

bool html_block_ends_in(std::string_view line, const HtmlBlockStart& start) {
  // The empty end of kinds 6 and 7 would match any line, hence the first check. Case is ignored,
  // so "</SCRIPT>" closes a block opened by "<script>".
  return !start.end.empty() && find_nocase(line, start.end, 0) != std::string_view::npos;
}

}  // namespace pebblenook
