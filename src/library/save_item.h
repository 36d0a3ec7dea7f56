#pragma once
// Saving items: the request every save hands to the capture pipeline, the storing step that
// writes a new item or merges into the bookmark already saved from the same page, and the answer.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "library/assets.h"
#include "library/item_id.h"
#include "markdown/item_file.h"

namespace pebblenook {

struct Library;

// The argument of save_item and the request the capture pipeline completes and stores.
struct CaptureRequest {
  std::string kind;
  std::string url;
  std::string title;
  std::string description;
  std::string content;
  std::string note;
  std::string tags;
  std::string image_url;
  std::string video;       // never read from JSON; set from a post's video
  std::string screenshot;  // a data: URL with a Base64 picture
};
using NewItem = CaptureRequest;

// Reads a NewItem from an object (unknown keys ignored, absent fields empty) or from an array of
// at most nine texts in the order kind, url, title, description, content, note, tags, image_url,
// screenshot. Fails with the reader's text when a field is not a text.
Result<NewItem> new_item_from_json(const nlohmann::json& value);

// A save keeps to the library that was open when it began: its duplicate check, its picture and its
// item file all go there. When the user switched the library meanwhile, the save stops with this.
inline constexpr const char* LIBRARY_SWITCHED_WHILE_SAVING =
    "The library folder was switched while saving. Save it again.";

struct SaveOutcome {
  std::string id;
  bool duplicate = false;
};

// {"id":...,"duplicate":...} in that order, or the error text.
Result<nlohmann::ordered_json> serialize_save_outcome(const Result<SaveOutcome>& outcome);

// The record a request without an earlier bookmark is saved as.
ItemFile new_item_record(const CaptureRequest& request, const std::optional<StoredPicture>& picture, int64_t now_ms);

// Writes the request as a new item, or merges it into the bookmark saved earlier under the same
// URL key. The caller holds AppState for the whole call. With `prepared` (new_item_record of the
// same request, written before the lock) a new item is that file, published; a merge leaves it
// unpublished.
Result<SaveOutcome> merge_duplicate(Library& library, const CaptureRequest& request,
                                    const std::optional<StoredPicture>& picture, int64_t now_ms,
                                    PreparedItemFile* prepared = nullptr);

// True when the text holds at least 200 runs of non-white-space characters.
bool has_200_words(std::string_view text);

}  // namespace pebblenook
