#pragma once
// The window's typing that is not stored in its item yet, as the page last handed it over. It is
// kept here, outside the page, so that a quit, a page that is loaded again or a web process that
// dies does not take it along: what is still here then is written as a recovered copy.
#include <mutex>
#include <string>
#include <vector>

namespace pebblenook {

// One version of an item's fields as the user typed them.
struct TypedFields {
  std::string title;
  std::string content;
  std::string note;
  std::string tags;
  bool operator==(const TypedFields&) const = default;
};

// What the window holds for one item and has not stored: the text refused as a conflict and the
// editor's text, each a version of its own.
struct Draft {
  std::string item_id;
  std::string kind;
  std::vector<TypedFields> texts;
};

// Every member is safe to call from any thread.
class WindowDrafts {
 public:
  // Replaces what was kept for the draft's item.
  void keep(Draft draft);
  void drop(const std::string& item_id);
  // Everything kept, which is forgotten here.
  std::vector<Draft> take_all();

  // A web process died and its page was loaded again: the window says so until the user has read it.
  void note_page_reloaded();
  bool page_reloaded();
  void clear_page_reloaded();

  // Whether this is the first request to quit (a second one ends the program at once).
  bool begin_quit();

 private:
  std::mutex mu_;
  std::vector<Draft> drafts_;
  bool page_reloaded_ = false;
  bool quitting_ = false;
};

}  // namespace pebblenook
