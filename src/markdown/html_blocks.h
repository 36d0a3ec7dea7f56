#pragma once
// Raw HTML blocks of a Markdown body as the front end's renderer (marked, GitHub-flavoured) reads
// them: what is inside one is shown as text, so a task line there is no task box.
#include <optional>
#include <string>
#include <string_view>

namespace pebblenook {

struct HtmlBlockStart {
  // Kinds 1 to 5 run to a line holding `end` ("</script>", "-->", "?>", ">", "]]>"); kinds 6 and 7
  // (a block-level tag, any complete tag alone on its line) run to a blank line.
  int kind = 0;
  std::string end;
  bool ends_on_this_line = false;  // the end marker follows the start on the same line
  bool may_interrupt_paragraph = false;
};

// The HTML block starting at s (the line from its first non-blank character on); `indent` is the
// number of columns of white space before it, which decides whether it may interrupt a paragraph.
std::optional<HtmlBlockStart> html_block_start(std::string_view s, size_t indent);
// Whether the end of an HTML block of kinds 1 to 5 is in this line.
bool html_block_ends_in(std::string_view line, const HtmlBlockStart& start);

}  // namespace pebblenook
