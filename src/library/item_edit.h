#pragma once
// Edits of one existing item in place: a partial patch from the item view, and ticking a task box.
// Both rewrite the file from what is on disk, so fields the edit does not name survive.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace pebblenook {

struct Library;

// Every field is optional; an absent one (or a JSON null) leaves the item's value as it is.
struct Patch {
  std::optional<std::string> title;
  std::optional<std::string> content;
  std::optional<std::string> note;
  std::optional<std::string> tags;
  std::optional<bool> favorite;
  std::optional<std::string> status;
  std::optional<double> progress;
};

// An object with the seven keys (others ignored), or an array read by position in field order.
// Errors are the JSON reader's description ("... expected struct Patch" for neither).
Result<Patch> deserialize_patch(const nlohmann::json& value);

// "", "read" and "unread" pass, compared exactly; anything else is "unknown status '{}'".
Status validate_status(std::string_view status);

inline constexpr const char* EDIT_CONFLICT = "This item was changed elsewhere while you were editing it";

// Reads the item file, applies the present fields and stores the file and its index row again.
// `base`, when given, holds the values the edit was made on (title, content, note and tags; the
// window sends what it read): a field whose stored value has moved away from its base since, to
// anything but the value sent, refuses the whole edit with EDIT_CONFLICT and writes nothing.
// Without a base (older callers) the fields are written as sent. The caller holds the AppState lock.
Status apply_patch(Library& library, std::string_view id, const Patch& patch, const Patch* base = nullptr);

inline constexpr const char* CHECKBOX_GONE = "That checkbox isn't there anymore";

// Flips the task box at index (counted as the front end's renderer draws boxes) in the body of the
// item file as it is on disk. The item must be in the index. `base`, when given, is the body the
// box was counted in (the start of it is enough: a card holds the first 600 characters) and `seen`
// the box's state as the user saw it when clicking (a card's own ticks still on their way are not
// in its body yet; without it the base's state counts). Only the box's own line and the boxes
// before it are judged: when one of those lines reads otherwise in the file (marks of the boxes
// before it aside), or the box is not in the state seen, another program changed it:
// EDIT_CONFLICT, nothing written. The caller holds the AppState lock.
Status toggle_task_in_file(Library& library, std::string_view id, uint64_t index,
                           std::optional<std::string_view> base = std::nullopt,
                           std::optional<bool> seen = std::nullopt);

}  // namespace pebblenook
