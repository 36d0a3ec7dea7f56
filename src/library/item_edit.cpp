#include "library/item_edit.h"

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "core/json_errors.h"
#include "library/item.h"
#include "library/item_store.h"
#include "library/library.h"
#include "markdown/item_file.h"
#include "markdown/tags.h"
#include "markdown/task_boxes.h"
#include "text/unicode.h"

namespace pebblenook {

namespace {

using nlohmann::json;

constexpr std::array<const char*, 7> PATCH_FIELDS = {"title",    "content", "note",    "tags",
                                                     "favorite", "status",  "progress"};

Status read_patch_field(Patch& p, size_t field, const json& v) {
  if (v.is_null()) return {};
  auto text = [&](std::optional<std::string>& out) -> Status {
    if (!v.is_string()) return make_error(invalid_type(v, "a string"));
    out = v.get<std::string>();
    return {};
  };
  switch (field) {
    case 0: return text(p.title);
    case 1: return text(p.content);
    case 2: return text(p.note);
    case 3: return text(p.tags);
    case 4:
      if (!v.is_boolean()) return make_error(invalid_type(v, "a boolean"));
      p.favorite = v.get<bool>();
      return {};
    case 5: return text(p.status);
    default:
      if (!v.is_number()) return make_error(invalid_type(v, "f64"));
      p.progress = v.get<double>();
      return {};
  }
}

std::string trimmed(const std::string& s) { return std::string(text::trim(s)); }

// Compared as stored: the write trims texts and normalises tags, so a base the window holds
// untrimmed still names the stored value.
bool moved_on(const std::optional<std::string>& sent, const std::optional<std::string>& was, const std::string& now,
              std::string (*as_stored)(const std::string&)) {
  if (!sent || !was) return false;
  return as_stored(*was) != now && as_stored(*sent) != now;
}

std::string stored_tags(const std::string& s) { return normalize_tags(s); }

bool edit_is_stale(const ItemFile& item, const Patch& patch, const Patch& base) {
  return moved_on(patch.title, base.title, item.title, trimmed) ||
         moved_on(patch.content, base.content, item.content, trimmed) ||
         moved_on(patch.note, base.note, item.note, trimmed) || moved_on(patch.tags, base.tags, item.tags, stored_tags);
}

// The line holding a box (without its line feed, or a carriage return before it) and where the
// box's mark sits in it; `last` when nothing follows the line in its body.
struct BoxLine {
  std::string_view text;
  size_t mark = 0;
  bool last = false;
};

BoxLine box_line(std::string_view body, const TaskBox& box) {
  size_t start = body.rfind('\n', box.offset);
  start = start == std::string_view::npos ? 0 : start + 1;
  size_t end = body.find('\n', box.offset);
  BoxLine line{body.substr(start, (end == std::string_view::npos ? body.size() : end) - start), box.offset - start,
               end == std::string_view::npos};
  if (line.text.ends_with('\r')) line.text.remove_suffix(1);
  return line;
}

// The same line apart from the box's mark. A card holds only the start of a body, so the window's
// last line may be cut short: then it need only begin the file's line.
bool same_but_mark(const BoxLine& seen, const BoxLine& now) {
  if (seen.mark != now.mark) return false;
  if (seen.last ? !now.text.starts_with(seen.text.substr(0, seen.mark))
                : now.text.substr(0, seen.mark) != seen.text.substr(0, seen.mark))
    return false;
  auto seen_rest = seen.text.substr(seen.mark + 1);
  auto now_rest = now.text.substr(now.mark + 1);
  return seen.last ? now_rest.starts_with(seen_rest) : now_rest == seen_rest;
}

// A box counted in `base` is the box at the same index of `now` when the lines of the boxes up to it
// read the same apart from their marks (a box before it ticked elsewhere moves nothing), and the box
// is as the user saw it (`seen`, else as in `base`). Lines between boxes may change freely.
Status same_box(std::string_view base, std::string_view now, uint64_t index, std::optional<bool> seen) {
  auto was = find_task_boxes(base);
  auto is = find_task_boxes(now);
  if (index >= was.size() || index >= is.size()) return make_error(CHECKBOX_GONE);
  for (uint64_t i = 0; i <= index; ++i)
    if (!same_but_mark(box_line(base, was[i]), box_line(now, is[i]))) return make_error(EDIT_CONFLICT);
  if (is[index].checked != seen.value_or(was[index].checked)) return make_error(EDIT_CONFLICT);
  return {};
}

}  // namespace

Result<Patch> deserialize_patch(const json& value) {
  Patch p;
  if (value.is_object()) {
    for (size_t field = 0; field < PATCH_FIELDS.size(); ++field) {
      auto it = value.find(PATCH_FIELDS[field]);
      if (it == value.end()) continue;
      if (auto r = read_patch_field(p, field, *it); !r) return make_error(r.error());
    }
    return p;
  }
  if (value.is_array()) {
    if (value.size() > PATCH_FIELDS.size())
      return make_error(fmt::format("invalid length {}, expected fewer elements in array", value.size()));
    for (size_t field = 0; field < value.size(); ++field)
      if (auto r = read_patch_field(p, field, value[field]); !r) return make_error(r.error());
    return p;
  }
  return make_error(invalid_type(value, "struct Patch"));
}

Status validate_status(std::string_view status) {
  if (status.empty() || status == "read" || status == "unread") return {};
  return make_error(fmt::format("unknown status '{}'", status));
}

Status apply_patch(Library& library, std::string_view id, const Patch& patch, const Patch* base) {
  // Judged against the file as it is when the new text lands: when another program saved meanwhile,
  // the edit is made again on its text, and refused when that text moved away from the base.
  auto written = rewrite_item_file(library, id, [&](ItemFile& item) -> Result<bool> {
    if (base && edit_is_stale(item, patch, *base)) return make_error(EDIT_CONFLICT);
    if (patch.title) item.title = trimmed(*patch.title);
    if (patch.content) item.content = trimmed(*patch.content);
    if (patch.note) item.note = trimmed(*patch.note);
    if (patch.tags) {
      auto tags = normalize_tags_bounded(*patch.tags);
      if (!tags) return make_error(tags.error());
      item.tags = std::move(*tags);
    }
    if (patch.favorite) item.favorite = *patch.favorite;
    if (patch.status) {
      if (auto valid = validate_status(*patch.status); !valid) return make_error(valid.error());
      item.status = *patch.status;
    }
    if (patch.progress) {
      double v = *patch.progress;
      item.progress = std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
    }
    return true;
  });
  if (!written) return make_error(written.error());
  return {};
}

Status toggle_task_in_file(Library& library, std::string_view id, uint64_t index, std::optional<std::string_view> base,
                           std::optional<bool> seen) {
  if (auto indexed = load_item_full(library, id); !indexed) return make_error(indexed.error());
  // The body comes from the file, not from the index row: the file may have been edited outside
  // the program since the last rescan, and writing the row's copy back would lose that edit. The
  // tick changes the box's mark in the file's text and no other byte (the rest of the file stays as
  // its writer wrote it); when another program saved before it landed, it goes to the box of the
  // new text, judged again.
  auto written = rewrite_item_text(library, id, [&](const StampedItemText& now) -> Result<std::optional<std::string>> {
    const std::string body = parse_item_markdown(now.text, now.stamp.mtime).content;
    if (base)
      if (auto same = same_box(*base, body, index, seen); !same) return make_error(same.error());
    auto boxes = find_task_boxes(body);
    if (index >= boxes.size()) return make_error(CHECKBOX_GONE);
    auto at = content_offset_in_file(now.text, boxes[index].offset);
    if (!at) return make_error(CHECKBOX_GONE);
    std::string text = now.text;
    text[*at] = text[*at] == ' ' ? 'x' : ' ';
    return std::optional<std::string>(std::move(text));
  });
  if (!written) return make_error(written.error());
  return {};
}

}  // namespace pebblenook
