#pragma once
// ai_summarize: a few bullet points from the local model that sum up an item's text, stored as
// the item's summary and answered in the shape of summarize.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "llm/engine_request.h"
#include "core/result.h"
#include "library/library.h"
#include "markdown/summary.h"

namespace pebblenook {

struct App;

inline constexpr size_t SUMMARY_INPUT_CHARS = 12'000;
inline constexpr uint32_t SUMMARY_MAX_TOKENS = 300;
inline constexpr const char* SUMMARY_FEATURE_OFF = "Turn on image descriptions and summaries in Settings, AI.";
inline constexpr const char* SUMMARY_LIBRARY_SWITCHED =
    "Another library was opened while the summary was being written, so it was not saved.";

// What summaries need of the local engine.
struct SummaryEngine {
  // Nothing when the model and the engine are there; else what the user reads: SUMMARY_FEATURE_OFF
  // without the model, what is wrong with the engine when only it is missing.
  std::function<Status()> installed;
  // One text question answered in at most max_tokens.
  std::function<llm::EngineAnswer(std::string_view prompt, uint32_t max_tokens)> ask;
};

// The question: the instruction, the title and the text (already cut to SUMMARY_INPUT_CHARS).
std::string summary_prompt(std::string_view title, std::string_view text);

// Replaces the item file's summary list with points (the old list goes whole) and re-indexes it.
Status store_item_summary(Library& library, std::string_view id, const std::vector<std::string>& points);

// Loads the item, asks the model about the first SUMMARY_INPUT_CHARS characters of its plain text,
// cuts the answer into points and stores them, provided the library it was loaded from is still
// the open one. Nothing is stored when any step fails.
Result<Summary> ai_summarize(App& app, const std::string& id, const SummaryEngine& engine);

// The command's view of the program's engine.
SummaryEngine summary_engine(llm::LocalEngine& engine);

}  // namespace pebblenook
