// The semantic index job with a model whose behaviour the test sets: statuses, passes, failures,
// edits and a library switch during a run, and cancelling.
#include <gtest/gtest.h>

#include <map>

#include "ai/semantic_index.h"
#include "ai/semantic_index_job.h"
#include "library/index_sync.h"
#include "markdown/plain_text.h"
#include "support/fake_shell.h"
#include "support/library_fixture.h"

namespace pebblenook::ai {
namespace {

using testing::write_item;

// A model that answers a fixed direction per text, fails on texts containing "unreadable", and
// lets the test act while an item is being embedded.
class ScriptedModel : public TextEmbedder {
 public:
  explicit ScriptedModel(std::function<void(std::string_view)>* during) : during_(during) {}
  Result<std::vector<float>> embed(std::string_view text) override {
    if (*during_) (*during_)(text);
    if (text.find("unreadable") != std::string_view::npos) return make_error("the model returned no vector");
    return std::vector<float>{1.0f, static_cast<float>(text.size())};
  }

 private:
  std::function<void(std::string_view)>* during_;
};

struct Harness {
  testing::TestLibrary files;
  Library library = files.open();
  std::mutex mu;
  Library* open = &library;
  testing::FakeShell shell;
  std::function<void(std::string_view)> during;
  int loads = 0;
  bool fail_load = false;
  std::unique_ptr<SemanticSearch> ai;

  Harness() {
    EmbeddingModelSource source;
    source.loader = [this]() -> Result<std::unique_ptr<TextEmbedder>> {
      ++loads;
      if (fail_load) return make_error("File at `model_q4.onnx` does not exist");
      return std::unique_ptr<TextEmbedder>(new ScriptedModel(&during));
    };
    ai = std::make_unique<SemanticSearch>(files.data(), "", source);
  }
  void with(const std::function<void(Library&)>& f) {
    std::lock_guard lock(mu);
    f(*open);
  }
  void run() {
    semantic_index_job(*ai, shell, [this](const std::function<void(Library&)>& f) { with(f); });
  }
  void resync(Library& lib, const std::filesystem::path& items) {
    auto listing = scan_item_files(items.string());
    ASSERT_TRUE(listing && sync_index_with_files(lib, *listing));
  }
  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    for (const auto& e : shell.events_named("ai-status"))
      out.push_back(e.payload["state"].get<std::string>() + " " + std::to_string(e.payload["done"].get<int>()) + "/" +
                    std::to_string(e.payload["total"].get<int>()));
    return out;
  }
  int64_t vectors() { return *library.db.query_int("SELECT count(*) FROM vectors"); }
};

void add_items(Harness& h, int n, const std::string& prefix = "item") {
  for (int i = 0; i < n; ++i)
    write_item(h.files.items(), prefix + std::to_string(i), "title: " + prefix + " " + std::to_string(i));
  h.resync(h.library, h.files.items());
}

TEST(SemanticIndexJob, NothingStaleReportsReadyWithoutLoadingTheModel) {
  Harness h;
  h.run();
  EXPECT_EQ(h.loads, 0);
  EXPECT_EQ(h.statuses(), std::vector<std::string>{"ready 0/0"});
}

TEST(SemanticIndexJob, ProgressOnlyInPassesOfTenOrMoreEveryFourthItem) {
  Harness nine;
  add_items(nine, 9);
  nine.run();
  EXPECT_EQ(nine.statuses(), std::vector<std::string>{"ready 9/9"});
  EXPECT_EQ(nine.loads, 1);

  Harness ten;
  add_items(ten, 10);
  ten.run();
  EXPECT_EQ(ten.statuses(),
            (std::vector<std::string>{"indexing 0/10", "indexing 4/10", "indexing 8/10", "ready 10/10"}));
  ten.shell.clear_events();
  ten.run();  // nothing stale now
  EXPECT_EQ(ten.statuses(), std::vector<std::string>{"ready 10/10"});
}

TEST(SemanticIndexJob, AFailedItemIsTriedOncePerRunAndTheRunEnds) {
  Harness h;
  add_items(h, 2);
  write_item(h.files.items(), "bad", "title: unreadable");
  h.resync(h.library, h.files.items());
  int tries = 0;
  h.during = [&](std::string_view text) { tries += text.find("unreadable") != std::string_view::npos; };
  h.run();
  EXPECT_EQ(tries, 1);
  EXPECT_EQ(h.statuses().back(), "ready 2/2");
  h.run();  // the next run tries it again
  EXPECT_EQ(tries, 2);
}

TEST(SemanticIndexJob, AnItemEditedDuringTheRunIsEmbeddedAgainWithItsNewText) {
  Harness h;
  add_items(h, 2);
  bool edited = false;
  h.during = [&](std::string_view text) {
    if (edited || text.find("item 0") == std::string_view::npos) return;
    edited = true;  // the user edits item0 while its old text is being embedded
    h.with([&](Library& lib) {
      write_item(h.files.items(), "item0", "title: item 0 edited");
      h.resync(lib, h.files.items());
    });
  };
  h.run();
  ASSERT_TRUE(edited);
  EXPECT_EQ(h.statuses().back(), "ready 2/2");
  // Nothing is stale after the run: the vector is that of the edited text, with its stamp.
  h.with([&](Library& lib) { EXPECT_TRUE(select_items_to_embed(lib.db)->empty()); });
  EXPECT_EQ(*h.library.db.query_int("SELECT hash FROM vectors WHERE id = 'item0'"),
            text_hash(item_embedding_text("item 0 edited", "", "", "", "", "")));
}

TEST(SemanticIndexJob, ALibrarySwitchMidRunGoesOnWithTheNewLibrary) {
  Harness h;
  add_items(h, 3, "old");
  testing::TestLibrary other_files;
  for (int i = 0; i < 2; ++i)
    write_item(other_files.items(), "new" + std::to_string(i), "title: new " + std::to_string(i));
  Library other = other_files.open();
  bool switched = false;
  h.during = [&](std::string_view) {
    if (switched) return;
    switched = true;
    std::lock_guard lock(h.mu);
    h.open = &other;
  };
  h.run();
  EXPECT_EQ(*other.db.query_int("SELECT count(*) FROM vectors"), 2);
  EXPECT_EQ(h.vectors(), 0);  // the vector made for the old library was dropped
  EXPECT_EQ(h.statuses().back(), "ready 2/2");
}

TEST(SemanticIndexJob, CancelStopsBeforeTheNextItemWithoutAStatus) {
  Harness h;
  add_items(h, 4);
  h.during = [&](std::string_view) { h.ai->cancel = true; };
  h.run();
  EXPECT_EQ(h.vectors(), 1);  // the item being embedded is still stored
  EXPECT_TRUE(h.statuses().empty());
}

// Whoever needed the model first (the index job, a search, related items), a model that does not
// load turns the card to "error" in words the user can act on; searches meanwhile go on by words.
TEST(SemanticIndexJob, AModelThatDoesNotLoadIsAnErrorWhoeverAskedForIt) {
  const std::string text =
      "The model for search by meaning couldn't be loaded (File at `model_q4.onnx` does not exist). Choose Try "
      "again to check its files and fetch what is damaged; until then, searches use words alone.";
  {
    Harness h;
    add_items(h, 1);
    h.fail_load = true;
    h.run();
    ASSERT_FALSE(h.shell.events_named("ai-status").empty());
    EXPECT_EQ(h.shell.events_named("ai-status").back().payload["error"], text);
    EXPECT_EQ(h.statuses().back(), "error 0/0");
  }
  {
    Harness h;
    h.fail_load = true;
    h.ai->status.emit(h.shell, ai_status_of("ready", 3, 3));
    h.ai->report_load_failures_to(h.shell);
    // What a search and related items ask of the model.
    SlotQueryEmbedder search(std::shared_ptr<SemanticSearch>(h.ai.get(), [](SemanticSearch*) {}));
    EXPECT_FALSE(search.embed("red bridge"));
    EXPECT_EQ(h.ai->current_status().state, "error");
    EXPECT_EQ(h.ai->current_status().error, text);
    // Turned off meanwhile: the "off" stays.
    ASSERT_TRUE(h.ai->disable(h.shell));
    EXPECT_FALSE(search.embed("red bridge"));
    EXPECT_EQ(h.ai->current_status().state, "off");
  }
}

}  // namespace
}  // namespace pebblenook::ai
