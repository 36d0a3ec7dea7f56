/*
 * Runs ai_summarize against a scripted model and checks what reaches the model, what comes back
 * and what ends up in the item's file. A test adds an article to a TestApp and passes in the
 * callables from engine(), which write into the FakeModel the test later inspects. Stored points
 * are read from disk through stored_summary, so an answer that was never saved can't pass. Two
 * tests use the reply callback to change things between the reading of the article and the storing
 * of its points.
 */
#include "app/commands/ai_summary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "library/item.h"
#include "markdown/item_file.h"
#include "markdown/plain_text.h"
#include "support/command_call.h"
#include "support/test_app.h"
#include "text/unicode.h"

namespace pebblenook {
namespace {

using testing::TestApp;

// The fields are read when the engine is called, not when it is built, so a test can change answer
// or installed between calls.
struct FakeModel {
  std::function<llm::EngineAnswer()> answer = [] {
    return llm::EngineAnswer{llm::EngineAnswer::answered, "- one\n- two\n- three"};
  };
  bool installed = true;
  std::vector<std::string> prompts;

  // Both callables hold this, so the FakeModel must outlive the engine and stay at the same
  // address. The first reports readiness: an empty Status when installed, otherwise the
  // feature-off error. The second records the prompt and then answers.
  SummaryEngine engine() {
    return {[this]() -> Status {
              if (installed) return {};
              return make_error(SUMMARY_FEATURE_OFF);
            },
            [this](std::string_view prompt, uint32_t max_tokens) {
              EXPECT_EQ(max_tokens, 300u);
              prompts.emplace_back(prompt);
              return answer();
            }};
  }
};

std::string add_article(TestApp& t, const std::string& title, const std::string& content,
                        std::vector<std::string> summary = {}) {
  ItemFile item;
  item.kind = "bookmark";
  item.url = "https://example.com/" + std::to_string(t.app.clock.now_ms()) + title;
  item.title = title;
  item.content = content;
  item.summary = std::move(summary);
  return t.add_item(item);
}

std::vector<std::string> stored_summary(const std::string& root, const std::string& id) {
  auto item = read_item_file(root, id);
  EXPECT_TRUE(item) << item.error();
  // The placeholder keeps an unreadable file from looking like an item without a summary: a caller
  // checking for an empty list gets {"?"} and fails.
  return item ? item->summary : std::vector<std::string>{"?"};
}

TEST(AiSummarize, AsksAboutThePlainTextAndStoresThePoints) {
  TestApp t;
  const std::string id = add_article(t, "Rivers", "# Rivers\n\nWater **flows** downhill.", {"old 1", "old 2", "old 3"});
  FakeModel model;
  auto summary = ai_summarize(t.app, id, model.engine());
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary_to_json(*summary).dump(), R"({"points":["one","two","three"],"ai":true})");
  ASSERT_EQ(model.prompts.size(), 1u);
  EXPECT_EQ(model.prompts[0],
            "Summarize this article in 3 short bullet points, in the same language as the article. Reply with only "
            "the bullet points, one per line, each starting with \"- \".\n\nTitle: Rivers\n\n" +
                markdown_to_plain("# Rivers\n\nWater **flows** downhill."));
  // The old list is replaced whole, and summarize answers the stored points from now on.
  EXPECT_EQ(stored_summary(t.root(), id), (std::vector<std::string>{"one", "two", "three"}));
  auto stored = testing::call_command(t.app, "summarize", {{"id", id}});
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->dump(), R"({"points":["one","two","three"],"ai":true})");
}

TEST(AiSummarize, SendsTheFirstTwelveThousandCharacters) {
  TestApp t;
  // Two-byte characters: the cut counts characters, not bytes.
  std::string body;
  // Each round adds 2 characters in 3 bytes, 50,000 characters in all. A cut at 12,000 characters
  // keeps 6,000 rounds, or 18,000 bytes; a cut at 12,000 bytes would leave just 8,000 characters.
  for (int i = 0; i < 25'000; ++i) body += "\xC3\xA9 ";
  const std::string id = add_article(t, "", body);
  FakeModel model;
  ASSERT_TRUE(ai_summarize(t.app, id, model.engine()));
  // With the same empty title and no text, the prompt is just the fixed part. Whatever follows it
  // in the recorded prompt is the article text, so the text must stay last in the prompt.
  const std::string head = summary_prompt("", "");
  ASSERT_EQ(model.prompts.size(), 1u);
  ASSERT_TRUE(model.prompts[0].starts_with(head));
  std::string sent = model.prompts[0].substr(head.size());
  EXPECT_EQ(text::char_count(sent), SUMMARY_INPUT_CHARS);
  EXPECT_EQ(sent, text::take_chars(markdown_to_plain(body), SUMMARY_INPUT_CHARS));
}

TEST(AiSummarize, FailuresStoreNothing) {
  TestApp t;
  const std::string id = add_article(t, "Kept", "Some text.", {"kept"});
  FakeModel model;

  auto unknown = ai_summarize(t.app, "20240101-000000-nothing", model.engine());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), load_item_full(t.state.lock().library(), "20240101-000000-nothing").error());

  model.installed = false;
  auto off = ai_summarize(t.app, id, model.engine());
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error(), "Turn on image descriptions and summaries in Settings, AI.");
  // Still empty after both refusals: neither an unknown id nor a feature that is off gets as far
  // as the model.
  EXPECT_TRUE(model.prompts.empty());

  model.installed = true;
  for (auto kind : {llm::EngineAnswer::engine_failed, llm::EngineAnswer::request_failed}) {
    model.answer = [kind] { return llm::EngineAnswer{kind, "The model returned nothing."}; };
    auto failed = ai_summarize(t.app, id, model.engine());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "The model returned nothing.");
  }
  EXPECT_EQ(stored_summary(t.root(), id), std::vector<std::string>{"kept"});

  // The item file went away while the model was writing: the read's error is answered.
  model.answer = [&] {
    std::filesystem::remove(t.files.items() / (id + ".md"));
    return llm::EngineAnswer{llm::EngineAnswer::answered, "- late"};
  };
  auto gone = ai_summarize(t.app, id, model.engine());
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), read_item_file(t.root(), id).error());
}

TEST(AiSummarize, AnotherLibraryOpenedMeanwhileGetsNothing) {
  TestApp t;
  const std::string id = add_article(t, "First", "Text of the first library.");
  // The other library has an item under the same id.
  testing::TestLibrary other_files;
  testing::write_item(other_files.items(), id, "title: Someone else's", "Other text.");
  std::optional<Library> old;
  FakeModel model;
  model.answer = [&] {
    // This takes the state's lock inside the model call, so ai_summarize must not be holding it
    // while it waits for the answer.
    auto lock = t.state.lock();
    old.emplace(lock.replace_library(other_files.open()));
    return llm::EngineAnswer{llm::EngineAnswer::answered, "- about the first library"};
  };
  auto summary = ai_summarize(t.app, id, model.engine());
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error(), SUMMARY_LIBRARY_SWITCHED);
  // The shared id means a write that went by id alone would land in the other library's item, so
  // both files are checked.
  EXPECT_TRUE(stored_summary(other_files.root(), id).empty());
  EXPECT_TRUE(stored_summary(t.root(), id).empty());
}

}  // namespace
}  // namespace pebblenook
