#include "app/tag_table_read.h"

#include <iterator>
#include <utility>

#include "app/app.h"
#include "app/command_trace.h"
#include "app/jobs/hold_budget.h"
#include "library/library_path.h"
#include "search/tag_list.h"

namespace pebblenook {

Result<std::vector<TagRow>> read_tag_table(App& app) {
  const command_trace::Label traced("tag-table");
  std::vector<TagRow> rows;
  std::string root;
  bool first = true;
  for (bool ended = false; !ended;) {
    // A hold's rows go into a page of their own, added to the answer after the hold: growing the
    // whole answer under the lock moved every row read so far.
    std::vector<TagRow> page;
    {
      auto lock = app.state.lock();
      if (first || !same_path(lock->root, root)) {
        root = lock->root;
        rows.clear();
        first = false;
      }
      const HoldBudget budget(app.state);
      const std::string after = rows.empty() ? std::string() : rows.back().tag;
      auto read = read_tag_rows(
          lock.library(), after, [&] { return budget.spent(); }, page);
      if (!read) return make_error(read.error());
      ended = *read;
    }
    rows.insert(rows.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
  }
  return rows;
}

Result<std::vector<std::string>> read_tags_in_use(App& app) {
  auto rows = read_tag_table(app);
  if (!rows) return make_error(rows.error());
  return tag_names(*rows);
}

}  // namespace pebblenook
