#pragma once
// Read-only views of the library: an old item brought back at random, the quotes saved from one
// page, and the library's figures.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "library/item.h"
#include "library/library.h"

namespace pebblenook {

struct LibraryStats {
  int64_t total = 0;
  int64_t this_week = 0;  // created in the last 7 x 24 hours
  int64_t streak = 0;     // consecutive local days with a save, ending today or yesterday
  int64_t favorites = 0;
  int64_t trash = 0;  // item files in the trash folder
  int64_t broken = 0;
  int64_t unread = 0;
  std::map<std::string, int64_t> kinds;  // only kinds that occur
};

nlohmann::ordered_json library_stats_to_json(const LibraryStats& stats);

// A random item saved more than a day before now_ms, its content cut to 600 characters.
Result<std::optional<Item>> rediscover_query(const Library& library, int64_t now_ms);
// The statement of highlights_query; ?1 the page's URL key.
std::string highlights_by_url_key_sql();
// The quotes saved from the page of url, oldest first, with their whole content; none when the
// text is not a URL.
Result<std::vector<Item>> highlights_query(const Library& library, std::string_view url);
// Local dates follow the process's time zone (TZ) at the moment of the call.
Result<LibraryStats> library_stats_query(const Library& library, int64_t now_ms);

// Consecutive days (Julian day numbers, newest first, each once) ending today or yesterday; days
// after today are skipped.
int64_t day_streak(int64_t today, const std::vector<int64_t>& days_newest_first);

}  // namespace pebblenook
