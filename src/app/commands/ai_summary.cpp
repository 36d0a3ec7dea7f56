#include "app/commands/ai_summary.h"

#include "app/app.h"
#include "library/item.h"
#include "library/item_store.h"
#include "library/library_path.h"
#include "llm/local_engine.h"
#include "markdown/item_file.h"
#include "markdown/plain_text.h"
#include "markdown/summary_points.h"
#include "text/unicode.h"

namespace pebblenook {

std::string summary_prompt(std::string_view title, std::string_view text) {
  std::string prompt =
      "Summarize this article in 3 short bullet points, in the same language as the article. Reply with only the "
      "bullet points, one per line, each starting with \"- \".\n\nTitle: ";
  prompt += title;
  prompt += "\n\n";
  prompt += text;
  return prompt;
}

Status store_item_summary(Library& library, std::string_view id, const std::vector<std::string>& points) {
  auto stored = rewrite_item_file(library, id, [&](ItemFile& item) -> Result<bool> {
    item.summary = points;
    return true;
  });
  if (!stored) return make_error(stored.error());
  return {};
}

Result<Summary> ai_summarize(App& app, const std::string& id, const SummaryEngine& engine) {
  std::string root, title, content;
  {
    auto lock = app.state.lock();
    auto item = load_item_full(lock.library(), id);
    if (!item) return make_error(item.error());
    root = lock->root;
    title = std::move(item->title);
    content = std::move(item->content);
  }
  if (Status ready = engine.installed(); !ready) return make_error(ready.error());
  const std::string text = text::take_chars(markdown_to_plain(content), SUMMARY_INPUT_CHARS);
  // The question is asked without the lock: the library stays usable while the model writes.
  llm::EngineAnswer reply = engine.ask(summary_prompt(title, text), SUMMARY_MAX_TOKENS);
  if (reply.kind != llm::EngineAnswer::answered) return make_error(reply.text);
  Summary summary{summary_points(reply.text), true};

  auto lock = app.state.lock();
  // The points are about an item of the library that was open when the question was asked; an item
  // of another library that happens to share the id must not get them.
  if (!same_path(lock->root, root)) return make_error(SUMMARY_LIBRARY_SWITCHED);
  if (Status stored = store_item_summary(lock.library(), id, summary.points); !stored)
    return make_error(stored.error());
  return summary;
}

SummaryEngine summary_engine(llm::LocalEngine& engine) {
  return {[&engine]() -> Status {
            auto dir = engine.model_dir();
            if (!dir || !llm::model_files_present(*dir)) return make_error(SUMMARY_FEATURE_OFF);
            // The card says the feature is on: say why nothing can be asked.
            if (!engine.engine_program()) return make_error(llm::engine_missing_text(*dir, engine.settings().lookup));
            return {};
          },
          [&engine](std::string_view prompt, uint32_t max_tokens) {
            return llm::engine_request(engine, llm::text_content(prompt), max_tokens);
          }};
}

}  // namespace pebblenook
