#include "app/jobs/item_changes.h"

#include <cstdio>

#include "app/app.h"
#include "app/jobs/hold_budget.h"
#include "library/db.h"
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
      const HoldBudget budget(app.state);
      // The hold's rows go in one commit: a commit a row wrote the log and left a full-text
      // segment for every item, and merging those made the holds long. Should the commit fail,
      // the files moved into place are newer than their rows, and the next sync indexes them.
      auto tx = Transaction::begin(lock->db);
      if (!tx) std::fprintf(stderr, "changes not indexed together: %s\n", tx.error().c_str());
      do {
        auto moved = changes[i].publish(lock.library());
        if (moved)
          published[i] = true;
        else
          std::fprintf(stderr, "%s not changed: %s\n", changes[i].id().c_str(), moved.error().c_str());
        ++i;
      } while (i < changes.size() && !budget.spent());
      if (tx && lock->db.in_transaction())
        if (auto committed = tx->commit(); !committed)
          std::fprintf(stderr, "changes not indexed: %s\n", committed.error().c_str());
    }
    for (size_t k = first; k < i; ++k) changes[k].sync();
  }
  return published;
}

}  // namespace pebblenook
