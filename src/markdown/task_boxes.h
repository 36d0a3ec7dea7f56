#pragma once
// The task boxes ("- [ ] ...", "1. [x] ...") of a Markdown body, numbered the way the front end's
// GitHub-flavoured renderer numbers the boxes it draws: only list items that it renders as tasks
// count, never lines inside fenced or indented code or raw HTML blocks (comments included), never
// text that merely looks like a list.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pebblenook {

struct TaskBox {
  size_t line = 0;    // 0-based line of the body
  size_t offset = 0;  // byte offset in the body of the mark between the brackets
  bool checked = false;
};

// The boxes in document order.
std::vector<TaskBox> find_task_boxes(std::string_view body);

// The body with the box at index flipped (" " becomes "x", "x" or "X" a space); nothing when the
// body has fewer boxes.
std::optional<std::string> toggle_task_box(std::string_view body, uint64_t index);

}  // namespace pebblenook
