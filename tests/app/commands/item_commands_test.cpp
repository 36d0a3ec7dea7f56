#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "app/jobs/items_changed.h"
#include "app/jobs/jobs.h"
#include "core/files.h"
#include "library/index_sync.h"
#include "library/item.h"
#include "library/item_edit.h"
#include "markdown/item_file.h"
#include "support/command_call.h"
#include "support/test_app.h"

namespace pebblenook {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::call_command;
using testing::read_file;
using testing::write_item;

struct ItemCommandsTest : ::testing::Test {
  testing::TestApp t;
  fs::path file(const std::string& id) const { return t.files.items() / (id + ".md"); }
  // Writes an item straight to items/ and indexes it, as a rescan would.
  void put(const std::string& id, const std::string& front_matter, const std::string& body = "") {
    write_item(t.files.items(), id, front_matter, body);
    resync();
  }
  void resync() {
    auto locked = t.state.lock();
    auto listing = scan_item_files(t.files.items().string());
    ASSERT_TRUE(listing);
    ASSERT_TRUE(sync_index_with_files(locked.library(), *listing));
  }
  std::string error_of(const Result<nlohmann::ordered_json>& r) { return r ? "ok: " + r->dump() : r.error(); }
};

TEST_F(ItemCommandsTest, GetItemAnswersTheWholeBody) {
  std::string body(10'000, 'w');
  put("long", "title: \"Long\"", body);
  auto item = call_command(t.app, "get_item", {{"id", "long"}});
  ASSERT_TRUE(item) << item.error();
  EXPECT_EQ((*item)["content"].get<std::string>(), body);
  EXPECT_EQ((*item)["title"], "Long");
  EXPECT_EQ(item->begin().key(), "id");
  EXPECT_EQ(error_of(call_command(t.app, "get_item", {{"id", "missing"}})), "Query returned no rows");
}

TEST_F(ItemCommandsTest, UpdateItemKeepsWhatThePatchDoesNotName) {
  put("a", "title: \"A\"\ntags: \"one\"\nmood: sunny", "Body text");
  auto r = call_command(t.app, "update_item", {{"id", "a"}, {"patch", {{"favorite", true}, {"title", nullptr}}}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->dump(), "null");
  std::string text = read_file(file("a"));
  EXPECT_NE(text.find("title: \"A\""), std::string::npos) << text;
  EXPECT_NE(text.find("favorite: true"), std::string::npos) << text;
  EXPECT_NE(text.find("mood: sunny"), std::string::npos) << text;
  EXPECT_NE(text.find("Body text"), std::string::npos) << text;
  EXPECT_TRUE(call_command(t.app, "get_item", {{"id", "a"}}).value()["favorite"].get<bool>());
  EXPECT_TRUE(t.items_changed().empty());
}

TEST_F(ItemCommandsTest, UpdateItemFieldRules) {
  put("a", "title: \"A\"");
  struct Case {
    json patch;
    std::string expected;  // "key=value" read back through get_item as JSON text, or the error
  };
  const Case cases[] = {
      {{{"title", "  Spaced  "}}, "title=\"Spaced\""},
      {{{"tags", "#Work, Home  work"}}, "tags=\"work home\""},
      {{{"note", "\n note \t"}}, "note=\"note\""},
      {{{"status", "unread"}}, "status=\"unread\""},
      {{{"status", ""}}, "status=\"\""},
      {{{"status", "Read"}}, "unknown status 'Read'"},
      {{{"progress", 2}}, "progress=1.0"},
      {{{"progress", -1}}, "progress=0.0"},
      {{{"progress", 0.25}}, "progress=0.25"},
      {json::array({"By position", nullptr, nullptr, "x"}), "title=\"By position\""},
      {json::array({"1", "2", "3", "4", true, "", 0, "extra"}),
       "invalid args `patch` for command `update_item`: invalid length 8, expected fewer elements in array"},
      {{{"favorite", "yes"}},
       "invalid args `patch` for command `update_item`: invalid type: string \"yes\", expected a boolean"},
      {nullptr, "invalid args `patch` for command `update_item`: invalid type: null, expected struct Patch"},
      {"text", "invalid args `patch` for command `update_item`: invalid type: string \"text\", expected struct Patch"},
  };
  for (const auto& c : cases) {
    std::string before = read_file(file("a"));
    auto r = call_command(t.app, "update_item", {{"id", "a"}, {"patch", c.patch}});
    if (c.expected.find('=') == std::string::npos) {
      EXPECT_EQ(error_of(r), c.expected) << c.patch.dump();
      EXPECT_EQ(read_file(file("a")), before) << c.patch.dump();
      continue;
    }
    ASSERT_TRUE(r) << r.error() << " " << c.patch.dump();
    auto key = c.expected.substr(0, c.expected.find('='));
    auto item = call_command(t.app, "get_item", {{"id", "a"}});
    EXPECT_EQ(key + "=" + (*item)[key].dump(), c.expected) << c.patch.dump();
  }
  // An empty status and no progress write no line at all.
  std::string text = read_file(file("a"));
  EXPECT_EQ(text.find("status:"), std::string::npos) << text;
  EXPECT_EQ(error_of(call_command(t.app, "update_item", {{"id", "gone"}, {"patch", json::object()}})).find("ok"),
            std::string::npos);
  EXPECT_EQ(error_of(call_command(t.app, "update_item", {{"id", "../x"}, {"patch", json::object()}})),
            "invalid item id '../x'");
}

TEST_F(ItemCommandsTest, ToggleTaskAnnouncesAndStartsTheJobs) {
  std::atomic<int> started{0};
  for (JobId id : {JobId::SemanticIndex, JobId::Caption, JobId::SiteIcons, JobId::Colors})
    t.jobs.install(id, [&started](App&) { ++started; });
  put("t", "title: \"T\"", "- [ ] one\n```\n- [ ] fenced\n```\n* [x] two");
  // The first toggle's jobs run out before the second: a start that finds its job still running
  // only asks for one more run.
  ASSERT_TRUE(call_command(t.app, "toggle_task", {{"id", "t"}, {"index", 0}}));
  t.jobs.wait_idle();
  ASSERT_TRUE(call_command(t.app, "toggle_task", {{"id", "t"}, {"index", 1}}));
  EXPECT_EQ(error_of(call_command(t.app, "toggle_task", {{"id", "t"}, {"index", 2}})),
            "That checkbox isn't there anymore");
  std::string text = read_file(file("t"));
  EXPECT_NE(text.find("- [x] one\n```\n- [ ] fenced\n```\n* [ ] two"), std::string::npos) << text;
  t.jobs.wait_idle();
  EXPECT_EQ(started.load(), 8);
  auto events = t.items_changed();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload.dump(), R"({"saved":null,"duplicate":false,"synced":0,"quiet":true})");
  // An item the index does not hold answers the index's error.
  EXPECT_EQ(error_of(call_command(t.app, "toggle_task", {{"id", "nothing"}, {"index", 0}})), "Query returned no rows");
}

// The file was edited outside the program since the last rescan: the toggle works on the file's
// body, so that edit survives.
TEST_F(ItemCommandsTest, ToggleTaskKeepsAnOutsideEditOfTheFile) {
  put("t", "title: \"T\"", "- [ ] milk");
  write_item(t.files.items(), "t", "title: \"T\"", "- [ ] milk\n- [ ] eggs added elsewhere");
  ASSERT_TRUE(call_command(t.app, "toggle_task", {{"id", "t"}, {"index", 1}}));
  std::string text = read_file(file("t"));
  EXPECT_NE(text.find("- [ ] milk\n- [x] eggs added elsewhere"), std::string::npos) << text;
}

// Only boxes the front end draws are numbered: a box in indented code is not index 0.
TEST_F(ItemCommandsTest, ToggleTaskSkipsBoxesTheFrontEndDoesNotDraw) {
  put("t", "title: \"T\"", "para\n\n    - [ ] code\n\n- [ ] real");
  ASSERT_TRUE(call_command(t.app, "toggle_task", {{"id", "t"}, {"index", 0}}));
  std::string text = read_file(file("t"));
  EXPECT_NE(text.find("    - [ ] code\n\n- [x] real"), std::string::npos) << text;
}

// Another editor saved the note while the window held it: an edit made on the old text is refused
// and the file keeps the other editor's text; the index is brought up to the file and the window
// told, so it can show that text.
// An edit of an item whose file another program deleted is answered "gone", writes nothing, and
// the rescan it starts tells the window what became of the file.
TEST_F(ItemCommandsTest, UpdateItemOfADeletedFileAnswersGoneAndRescans) {
  t.jobs.install(JobId::Rescan, rescan_library);
  put("n", "kind: note\ntitle: \"N\"", "One.");
  fs::remove(file("n"));
  auto answer = call_command(t.app, "update_item",
                             {{"id", "n"}, {"patch", {{"content", "One. typed"}}}, {"base", {{"content", "One."}}}});
  EXPECT_EQ(error_of(answer), "This item's file is gone");
  t.jobs.wait_idle();
  EXPECT_FALSE(fs::exists(file("n")));
  EXPECT_EQ(error_of(call_command(t.app, "get_item", {{"id", "n"}})), "Query returned no rows");
  EXPECT_EQ(t.items_changed().size(), 1u);
}

TEST_F(ItemCommandsTest, UpdateItemRefusesAnEditMadeOnTextThatChangedSince) {
  put("n", "kind: note\ntitle: \"N\"", "One.\n\nTwo.");
  const std::string outside =
      "---\nkind: note\ntitle: \"N\"\ncreated: 2024-03-01T09:00:00Z\n---\nOne.\n\nTwo.\n\nThree.\n";
  write_item(t.files.items(), "n", "kind: note\ntitle: \"N\"\ncreated: 2024-03-01T09:00:00Z", "One.\n\nTwo.\n\nThree.");
  ASSERT_EQ(read_file(file("n")), outside);
  auto edit = [&](json patch, json base) {
    return error_of(call_command(t.app, "update_item", {{"id", "n"}, {"patch", patch}, {"base", base}}));
  };
  EXPECT_EQ(edit({{"content", "One.\n\nTwo. word"}}, {{"content", "One.\n\nTwo."}}), EDIT_CONFLICT);
  EXPECT_EQ(read_file(file("n")), outside);
  EXPECT_EQ(call_command(t.app, "get_item", {{"id", "n"}}).value()["content"], "One.\n\nTwo.\n\nThree.");
  ASSERT_EQ(t.items_changed().size(), 1u);

  struct Case {
    const char* what;
    json patch, base;
    bool written;
  };
  const Case cases[] = {
      // Another field than the one changed outside; the outside body stays.
      {"title only", {{"title", "New"}}, {{"title", "N"}}, true},
      // Held untrimmed by the window: compared as stored.
      {"base with spaces",
       {{"content", "One.\n\nTwo.\n\nThree. word"}},
       {{"content", "\nOne.\n\nTwo.\n\nThree.\n"}},
       true},
      // The file already holds what is sent: nothing is lost by writing it.
      {"same as the file", {{"content", "One.\n\nTwo.\n\nThree. word"}}, {{"content", "old"}}, true},
      {"tags moved on", {{"tags", "a b"}}, {{"tags", "#FIXTURE"}}, false},
      {"no base", {{"note", "kept"}}, nullptr, true},
  };
  for (const auto& c : cases) {
    std::string before = read_file(file("n"));
    std::string answer = edit(c.patch, c.base);
    EXPECT_EQ(answer == "ok: null", c.written) << c.what << ": " << answer;
    if (!c.written) {
      EXPECT_EQ(read_file(file("n")), before) << c.what;
    }
  }
  std::string text = read_file(file("n"));
  EXPECT_NE(text.find("title: \"New\""), std::string::npos) << text;
  EXPECT_NE(text.find("note: \"kept\""), std::string::npos) << text;
  EXPECT_NE(text.find("One.\n\nTwo.\n\nThree. word\n"), std::string::npos) << text;
  EXPECT_EQ(error_of(call_command(t.app, "update_item", {{"id", "n"}, {"patch", json::object()}, {"base", 3}})),
            "invalid args `base` for command `update_item`: invalid type: integer `3`, expected struct Patch");
}

// A box is counted in the body the window drew (a card holds its start): when lines up to the box
// changed in the file since, the same number may name another box.
TEST_F(ItemCommandsTest, ToggleTaskRefusesABoxCountedInAnOlderBody) {
  put("t", "title: \"T\"", "- [ ] milk\n- [ ] eggs");
  write_item(t.files.items(), "t", "title: \"T\"", "- [ ] bread added elsewhere\n- [ ] milk\n- [ ] eggs");
  const std::string outside = read_file(file("t"));
  auto toggle = [&](int index, json base) {
    return error_of(call_command(t.app, "toggle_task", {{"id", "t"}, {"index", index}, {"base", base}}));
  };
  EXPECT_EQ(toggle(0, "- [ ] milk\n- [ ] eggs"), EDIT_CONFLICT);
  EXPECT_EQ(read_file(file("t")), outside);
  EXPECT_EQ(call_command(t.app, "get_item", {{"id", "t"}}).value()["content"],
            "- [ ] bread added elsewhere\n- [ ] milk\n- [ ] eggs");
  EXPECT_EQ(toggle(5, "- [ ] milk"), "That checkbox isn't there anymore");
  // The window's text is the file's up to the box (lines after it may differ, or be cut off).
  EXPECT_EQ(toggle(1, "- [ ] bread added elsewhere\n- [ ] milk\n- [ ] eg"), "ok: null");
  EXPECT_EQ(toggle(0, nullptr), "ok: null");
  EXPECT_NE(read_file(file("t")).find("- [x] bread added elsewhere\n- [x] milk\n- [ ] eggs"), std::string::npos);
}

// Quick ticks: a card sends the body of its last reload and the state it showed the box in, while
// its earlier ticks may already be in the file. Only the box's own line and the boxes before it are
// judged; what another program did elsewhere in the body lets the tick through.
TEST_F(ItemCommandsTest, ToggleTaskJudgesOnlyTheBoxLineAndTheBoxesBeforeIt) {
  const std::string listed = "Shopping\n- [ ] milk\n- [ ] eggs\n- [ ] bread";
  struct Case {
    const char* name;
    std::string file;  // the body on disk when the tick arrives
    int index;
    std::optional<bool> seen;
    const char* answer;
    std::string after;  // the body after the tick ("" when unchanged)
  } cases[] = {
      {"an earlier tick of this card is in the file", "Shopping\n- [x] milk\n- [ ] eggs\n- [ ] bread", 1, false,
       "ok: null", "Shopping\n- [x] milk\n- [x] eggs\n- [ ] bread"},
      {"the same box again before the reload", "Shopping\n- [x] milk\n- [ ] eggs\n- [ ] bread", 0, true, "ok: null",
       "Shopping\n- [ ] milk\n- [ ] eggs\n- [ ] bread"},
      {"another program ticked the box", "Shopping\n- [ ] milk\n- [x] eggs\n- [ ] bread", 1, false, EDIT_CONFLICT, ""},
      {"another program reworded the box", "Shopping\n- [ ] milk\n- [ ] duck eggs\n- [ ] bread", 1, false,
       EDIT_CONFLICT, ""},
      {"a box before it was removed", "Shopping\n- [ ] eggs\n- [ ] bread", 1, false, EDIT_CONFLICT, ""},
      {"a box before it was added", "Shopping\n- [ ] tea\n- [ ] milk\n- [ ] eggs\n- [ ] bread", 0, false, EDIT_CONFLICT,
       ""},
      {"text between the boxes and a later box changed", "Shop today\n- [ ] milk\n\nsoon\n- [ ] eggs\n- [x] rye bread",
       1, false, "ok: null", "Shop today\n- [ ] milk\n\nsoon\n- [x] eggs\n- [x] rye bread"},
      {"without the seen state the listed one counts", "Shopping\n- [x] milk\n- [ ] eggs\n- [ ] bread", 0, std::nullopt,
       EDIT_CONFLICT, ""},
      {"a box past the file's end", "Shopping\n- [ ] milk", 1, false, "That checkbox isn't there anymore", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put("q", "title: \"Q\"", c.file);
    const std::string before = read_file(file("q"));
    json args = {{"id", "q"}, {"index", c.index}, {"base", listed}};
    if (c.seen) args["checked"] = *c.seen;
    EXPECT_EQ(error_of(call_command(t.app, "toggle_task", args)), c.answer);
    if (c.after.empty()) {
      EXPECT_EQ(read_file(file("q")), before);
    } else {
      EXPECT_NE(read_file(file("q")).find(c.after), std::string::npos) << read_file(file("q"));
    }
  }
  // The card's body is cut after 600 characters: its last line need only begin the file's.
  put("q", "title: \"Q\"", "- [ ] milk\n- [ ] eggs from the farm");
  EXPECT_EQ(
      error_of(call_command(t.app, "toggle_task",
                            {{"id", "q"}, {"index", 1}, {"base", "- [ ] milk\n- [ ] eggs fr"}, {"checked", false}})),
      "ok: null");
  EXPECT_EQ(error_of(call_command(t.app, "toggle_task", {{"id", "q"}, {"index", 0}, {"checked", "yes"}})),
            "invalid args `checked` for command `toggle_task`: invalid type: string \"yes\", expected a boolean");
}

// Another program's save that lands while the window's write is under way, between the program's
// look at the file and the move of its new text onto the name (the file layer's hook plays it
// there): the write is judged against that save, made again on its text, or refused where the
// edit was made on what the save changed. The save is never written over.
const char* outside_text = nullptr;
std::string outside_path;
int save_before_the_move(FileStep step) {
  if (step != FileStep::rename || !outside_text) return 0;
  testing::write_file(outside_path + ".other", std::exchange(outside_text, nullptr));
  fs::rename(outside_path + ".other", outside_path);
  return 0;
}

TEST_F(ItemCommandsTest, AnotherProgramsSaveJustBeforeTheMoveIsNeverWrittenOver) {
  const std::string before = "---\nkind: note\ntitle: \"N\"\n---\n- [ ] milk\n- [ ] eggs\n- [ ] bread\n";
  struct Case {
    const char* name;
    const char* command;
    json args;
    const char* saved;  // the other program's text
    const char* answer;
    const char* after;  // the file afterwards ("" when it keeps the saved text)
  } cases[] = {
      {"a tick, another box ticked elsewhere",
       "toggle_task",
       {{"id", "n"}, {"index", 0}, {"base", "- [ ] milk\n- [ ] eggs\n- [ ] bread"}},
       "---\nkind: note\ntitle: \"N\"\n---\n- [ ] milk\n- [ ] eggs\n- [x] bread\n",
       "ok: null",
       "---\nkind: note\ntitle: \"N\"\n---\n- [x] milk\n- [ ] eggs\n- [x] bread\n"},
      {"a tick without a base, a line added elsewhere",
       "toggle_task",
       {{"id", "n"}, {"index", 1}},
       "---\nkind: note\ntitle: \"N\"\n---\n- [ ] milk\n- [ ] eggs\n- [ ] bread\n\nAdded.\n",
       "ok: null",
       "---\nkind: note\ntitle: \"N\"\n---\n- [ ] milk\n- [x] eggs\n- [ ] bread\n\nAdded.\n"},
      {"a tick of the box reworded elsewhere",
       "toggle_task",
       {{"id", "n"}, {"index", 0}, {"base", "- [ ] milk\n- [ ] eggs\n- [ ] bread"}},
       "---\nkind: note\ntitle: \"N\"\n---\n- [ ] oat milk\n- [ ] eggs\n- [ ] bread\n",
       EDIT_CONFLICT,
       ""},
      {"a rename, the body changed elsewhere",
       "update_item",
       {{"id", "n"}, {"patch", {{"title", "Shopping"}}}, {"base", {{"title", "N"}}}},
       "---\nkind: note\ntitle: \"N\"\n---\n- [ ] milk\n- [ ] eggs\n- [ ] bread\n- [ ] tea\n",
       "ok: null",
       nullptr},
      {"a rename, renamed elsewhere too",
       "update_item",
       {{"id", "n"}, {"patch", {{"title", "Shopping"}}}, {"base", {{"title", "N"}}}},
       "---\nkind: note\ntitle: \"Groceries\"\n---\n- [ ] milk\n- [ ] eggs\n- [ ] bread\n",
       EDIT_CONFLICT,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_file(file("n"), before);
    resync();
    outside_path = file("n").string();
    outside_text = c.saved;
    set_file_fault_hook(save_before_the_move);
    const std::string answer = error_of(call_command(t.app, c.command, c.args));
    set_file_fault_hook(nullptr);
    EXPECT_EQ(outside_text, nullptr) << "the other program did not save";
    EXPECT_EQ(answer, c.answer);
    const std::string now = read_file(file("n"));
    if (c.after == nullptr) {
      auto item = read_item_file(t.root(), "n");
      ASSERT_TRUE(item);
      EXPECT_EQ(item->title, "Shopping");
      EXPECT_EQ(item->content, "- [ ] milk\n- [ ] eggs\n- [ ] bread\n- [ ] tea");
    } else {
      EXPECT_EQ(now, *c.after ? c.after : c.saved);
    }
    // The index holds what the file holds.
    EXPECT_EQ(call_command(t.app, "get_item", {{"id", "n"}}).value()["content"],
              read_item_file(t.root(), "n")->content);
    EXPECT_EQ(std::distance(fs::directory_iterator(t.files.items()), {}), 1) << "left behind";
  }
}

}  // namespace
}  // namespace pebblenook
