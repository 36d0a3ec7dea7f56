#pragma once
// The "My Clippings.txt" file of Kindle e-readers: highlights as quotes, typed notes attached.
#include <string_view>
#include <vector>

#include "import/import_entry.h"

namespace pebblenook::import {

std::vector<ImportEntry> read_kindle_clippings(std::string_view text);

}  // namespace pebblenook::import
