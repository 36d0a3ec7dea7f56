/*
 * Keeps the unsaved drafts and two flags behind one mutex, which each method holds for its whole
 * body. A linear search in keep leaves at most one draft per item.
 */
#include "app/window_drafts.h"

#include <algorithm>
#include <utility>

namespace pebblenook {

void WindowDrafts::keep(Draft draft) {
  std::lock_guard lock(mu_);
  auto same = std::find_if(drafts_.begin(), drafts_.end(), [&](const Draft& d) { return d.item_id == draft.item_id; });
  if (same != drafts_.end())
    *same = std::move(draft);
  else
    drafts_.push_back(std::move(draft));
}

void WindowDrafts::drop(const std::string& item_id) {
  std::lock_guard lock(mu_);
  std::erase_if(drafts_, [&](const Draft& d) { return d.item_id == item_id; });
}

std::vector<Draft> WindowDrafts::take_all() {
  std::lock_guard lock(mu_);
  // Handing over and emptying under one lock puts a draft kept at the same moment either in this
  // answer or in the next.
  return std::exchange(drafts_, {});
}

void WindowDrafts::note_page_reloaded() {
  std::lock_guard lock(mu_);
  page_reloaded_ = true;
}

bool WindowDrafts::page_reloaded() {
  std::lock_guard lock(mu_);
  return page_reloaded_;
}

void WindowDrafts::clear_page_reloaded() {
  std::lock_guard lock(mu_);
  page_reloaded_ = false;
}

bool WindowDrafts::begin_quit() {
  std::lock_guard lock(mu_);
  // The old value comes back: false at the first call, true from then on, as nothing resets it.
  return !std::exchange(quitting_, true);
}

}  // namespace pebblenook
