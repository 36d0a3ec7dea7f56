/*
 * Reads one page of ids under a single hold of the library lock; the caller passes the page's last
 * id back in to get the next.
 */
#include "app/commands/item_pages.h"

#include "app/app.h"
#include "app/jobs/hold_budget.h"
#include "library/library_path.h"

namespace pebblenook {

Result<std::optional<ItemPage>> next_item_page(App& app, const std::string& root, const char* sql,
                                               const std::string& after, const std::function<bool(Stmt&)>& wanted) {
  auto lock = app.state.lock();
  // Ids from one library mean nothing in another, so a switch between pages answers an empty
  // optional, not an error.
  if (!same_path(lock->root, root)) return std::optional<ItemPage>{};
  const HoldBudget budget(app.state);
  auto rows = lock->db.prepare_kept(sql);
  if (!rows) return make_error(rows.error());
  rows->bind(1, after);
  ItemPage page;
  page.last = after;
  for (;;) {
    auto row = rows->step();
    if (!row) return make_error(row.error());
    if (!*row) {
      page.done = true;
      break;
    }
    page.last = rows->column_text(0);
    if (wanted(*rows)) page.ids.push_back(page.last);
    // Asked only after a row is recorded, so even a spent budget moves the page one id forward.
    if (budget.spent()) break;
  }
  return std::optional<ItemPage>(std::move(page));
}

}  // namespace pebblenook
