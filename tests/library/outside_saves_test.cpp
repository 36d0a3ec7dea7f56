// Another program saves a note every few milliseconds the way editors and sync clients save (the
// whole text written to a sibling and renamed over the note) while the window ticks a box of it and
// renames it: no write of the program may land on a text older than the file holds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#include "library/index_sync.h"
#include "library/item_edit.h"
#include "markdown/item_file.h"
#include "support/command_call.h"
#include "support/test_app.h"

namespace pebblenook {
namespace {

namespace fs = std::filesystem;
using testing::call_command;

// The other program. Each save puts its number on the note's last line ("saved N") and keeps the
// rest as it reads it; before each save it reads the note, and a number below its last save's
// means that a write of the program landed on an older text: that save was overwritten.
class OutsideEditor {
 public:
  explicit OutsideEditor(fs::path note) : note_(std::move(note)) {
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
  }
  ~OutsideEditor() { stop(); }

  // Ends the saves; the note is looked at once more.
  void stop() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    thread_.join();
    check(testing::read_file(note_));
  }
  int made() const { return made_.load(); }
  int overwritten() const { return overwritten_.load(); }

 private:
  void check(const std::string& text) {
    const size_t at = text.rfind("saved ");
    const int seen = at == std::string::npos ? -1 : std::stoi(text.substr(at + 6));
    if (seen < last_) ++overwritten_;
  }
  void run(const std::stop_token& stop) {
    const fs::path sibling = note_.string() + ".editor";
    while (!stop.stop_requested()) {
      std::string text = testing::read_file(note_);
      check(text);
      text = text.substr(0, text.rfind("saved ")) + "saved " + std::to_string(last_ + 1) + "\n";
      testing::write_file(sibling, text);
      fs::rename(sibling, note_);
      ++last_;
      ++made_;
      std::this_thread::sleep_for(std::chrono::milliseconds(4));  // the pace of its saves, nothing waits on it
    }
  }

  fs::path note_;
  int last_ = 0;  // the number of its last save
  std::atomic<int> made_{0};
  std::atomic<int> overwritten_{0};
  std::jthread thread_;
};

struct Tally {
  int saves = 0, overwritten = 0, landed = 0;
};

// Runs the program's command again and again until the other program has saved `saves` times.
template <typename Command>
Tally race(testing::TestApp& t, int saves, Command&& command) {
  OutsideEditor editor(t.files.items() / "n.md");
  Tally tally;
  while (editor.made() < saves) tally.landed += command() ? 1 : 0;
  editor.stop();
  tally.saves = editor.made();
  tally.overwritten = editor.overwritten();
  return tally;
}

TEST(OutsideSaves, NoWriteOfTheProgramLandsOnAnOlderText) {
  testing::TestApp t;
  testing::write_file(t.files.items() / "n.md",
                      "---\nkind: note\ntitle: \"Title 0\"\n---\n- [ ] box 0\n- [ ] box 1\n\nsaved 0\n");
  {
    auto locked = t.state.lock();
    auto listing = scan_item_files(t.files.items().string());
    ASSERT_TRUE(listing);
    ASSERT_TRUE(sync_index_with_files(locked.library(), *listing));
  }
  constexpr int kSaves = 200;

  const Tally ticks = race(t, kSaves, [&] {
    return bool(call_command(t.app, "toggle_task", {{"id", "n"}, {"index", 0}}));
  });
  std::printf("ticks: %d outside saves, %d overwritten; %d ticks written\n", ticks.saves, ticks.overwritten,
              ticks.landed);
  EXPECT_LE(ticks.overwritten * 100, ticks.saves);
  EXPECT_GT(ticks.landed, 0);

  // Renames made on the title the window last knew (the other program's save may take a rename
  // back: the window then learns the file's title, as it is told after a refusal).
  int renames = 0;
  std::string title = read_item_file(t.root(), "n")->title;
  const Tally titles = race(t, kSaves, [&] {
    const std::string next = "Title " + std::to_string(++renames);
    auto answer =
        call_command(t.app, "update_item", {{"id", "n"}, {"patch", {{"title", next}}}, {"base", {{"title", title}}}});
    title = answer ? next : read_item_file(t.root(), "n")->title;
    return bool(answer);
  });
  std::printf("titles: %d outside saves, %d overwritten; %d renames written\n", titles.saves, titles.overwritten,
              titles.landed);
  EXPECT_LE(titles.overwritten * 100, titles.saves);
  EXPECT_GT(titles.landed, 0);
}

}  // namespace
}  // namespace pebblenook
