#include "app/jobs/item_changes.h"

#include <cstdio>

#include "app/app.h"
#include "app/jobs/hold_budget.h"
#include "library/library_path.h"

namespace pebblenook {

std::vector<bool> publish_item_changes(App& app, const std::string& root, std::vector<PreparedItemChange>& changes) {
  std::vector<bool> published(changes.size(), false);
  for (size_t i = 0; i < changes.size();) {
    const size_t first = i;
    {
      auto lock = app.state.lock();
      // Another library opened meanwhile: the changes belong to items of the old one.
      if (!same_path(lock->root, root)) break;
      const HoldBudget budget;
      do {
        auto moved = changes[i].publish(lock.library());
        if (moved)
          published[i] = true;
        else
          std::fprintf(stderr, "%s not changed: %s\n", changes[i].id().c_str(), moved.error().c_str());
        ++i;
      } while (i < changes.size() && !budget.spent());
    }
    for (size_t k = first; k < i; ++k) changes[k].sync();
  }
  return published;
}

}  // namespace pebblenook
