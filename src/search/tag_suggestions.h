#pragma once
// Tags proposed for an item or a page about to be saved, best first.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "library/library.h"

namespace pebblenook {

struct SuggestionInput {
  std::string_view id;  // empty for a page not yet saved
  std::string_view title;
  std::string_view description;
  std::string_view content;  // only the first 20,000 characters are read
  std::string_view url;
  std::string_view tags;  // current tags, never suggested
  std::string_view ocr;
  const std::vector<float>* embedding = nullptr;  // without it, neighbours' tags are not asked
};

struct TagSuggestion {
  std::string tag;
  bool strong = false;  // confident enough to apply without asking
  bool operator==(const TagSuggestion&) const = default;
};

// At most eight suggestions from four sources: library tags found in the text, tags of items of
// the same site, frequent words rare in the library, and the tags of the nearest items by meaning.
// library_tags are the tags in use (read beforehand, a hold at a time: app/tag_table_read.h). The
// caller holds AppState for the whole call.
Result<std::vector<TagSuggestion>> compute_tag_suggestions(const Library& library, const SuggestionInput& input,
                                                           const std::vector<std::string>& library_tags);

// The statements the suggestions run besides the number of items: the tags of
// the site's items (up to 500 of them), the items holding a word up to a bound (?2), and the tags
// of a neighbour by meaning.
extern const char* const SAME_SITE_TAGS;
extern const char* const ITEMS_WITH_PHRASE_BELOW;
extern const char* const NEIGHBOUR_TAGS;

// What a save without tags applies: the first three strong suggestions, joined by single spaces.
std::string strong_suggested_tags(const std::vector<TagSuggestion>& suggestions);

}  // namespace pebblenook
