#pragma once
// Key sentences of an item: the AI summary stored in its file, or sentences picked here by word
// frequency with a bonus for the opening ones.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace pebblenook {

struct Summary {
  std::vector<std::string> points;  // in the order they are shown
  bool ai = false;                  // the stored AI summary rather than picked sentences
};

// {"points": [...], "ai": bool}
nlohmann::ordered_json summary_to_json(const Summary& summary);
std::string serialize_summary(const Summary& summary);

// The sentences of a plain text (markdown_to_plain output) that are 40 to 400 characters long and
// end in ".", "!" or "?" before a space or the end of their paragraph, in document order.
std::vector<std::string> summary_sentences(std::string_view plain);

// Up to three sentences of the plain text, in document order; none when fewer than four qualify.
Summary extract_summary(std::string_view plain);

}  // namespace pebblenook
