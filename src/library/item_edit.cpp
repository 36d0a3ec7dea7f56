#include "library/item_edit.h"

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "core/json_errors.h"
#include "library/item.h"
#include "library/item_store.h"
#include "library/library.h"
#include "markdown/item_file.h"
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

Status apply_patch(Library& library, std::string_view id, const Patch& patch) {
  auto item = read_item_file(library.root, id);
  if (!item) return make_error(item.error());
  if (patch.title) item->title = trimmed(*patch.title);
  if (patch.content) item->content = trimmed(*patch.content);
  if (patch.note) item->note = trimmed(*patch.note);
  if (patch.tags) item->tags = normalize_tags(*patch.tags);
  if (patch.favorite) item->favorite = *patch.favorite;
  if (patch.status) {
    if (auto valid = validate_status(*patch.status); !valid) return valid;
    item->status = *patch.status;
  }
  if (patch.progress) {
    double v = *patch.progress;
    item->progress = std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
  }
  return store_item_file(library, id, *item);
}

Status toggle_task_in_file(Library& library, std::string_view id, uint64_t index) {
  if (auto indexed = load_item_full(library, id); !indexed) return make_error(indexed.error());
  // The body comes from the file, not from the index row: the file may have been edited outside
  // the program since the last rescan, and writing the row's copy back would lose that edit.
  auto item = read_item_file(library.root, id);
  if (!item) return make_error(item.error());
  auto toggled = toggle_task_box(item->content, index);
  if (!toggled) return make_error(CHECKBOX_GONE);
  Patch patch;
  patch.content = std::move(*toggled);
  return apply_patch(library, id, patch);
}

}  // namespace pebblenook
