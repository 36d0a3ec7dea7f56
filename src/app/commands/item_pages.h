#pragma once
// Going through every item for the window a hold of the library lock at a time: each hold reads
// the items after the last one read, in id order, for one hold's budget, and ends at the next row
// when a window command waits.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "library/db.h"

namespace pebblenook {

struct App;

struct ItemPage {
  std::vector<std::string> ids;  // of the items `wanted` took
  std::string last;              // the last id read
  bool done = false;             // no items after it
};

// One hold's page of `sql`, whose ?1 is the id to read after and whose first column is the id;
// `wanted` looks at each row. Nothing when another library than `root` is open now.
Result<std::optional<ItemPage>> next_item_page(App& app, const std::string& root, const char* sql,
                                               const std::string& after, const std::function<bool(Stmt&)>& wanted);

}  // namespace pebblenook
