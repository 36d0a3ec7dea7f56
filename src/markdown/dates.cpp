// The UTC time stamp of the "created" line and the forgiving date reader.
#include <fmt/format.h>

#include <limits>

#include "markdown/item_file.h"
#include "text/civil_date.h"

namespace pebblenook {

std::string format_utc_timestamp(int64_t ms) {
  const int64_t seconds = text::floor_div(ms, 1000);
  const int64_t days = text::floor_div(seconds, 86400);
  const int64_t rest = seconds - days * 86400;
  const text::CivilDate date = text::civil_from_days(days);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", date.year, date.month, date.day, rest / 3600,
                     rest / 60 % 60, rest % 60);
}

std::optional<int64_t> parse_date_ms(std::string_view text) {
  // Only the digit runs count; whatever lies between them (separators, "T", a zone) just separates.
  int64_t numbers[6];
  size_t count = 0;
  size_t i = 0;
  while (i < text.size() && count < 6) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      const int digit = text[i] - '0';
      if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
    }
    numbers[count++] = value;
  }
  if (count < 3) return std::nullopt;
  const int64_t year = numbers[0], month = numbers[1], day = numbers[2];
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  int64_t time[3] = {0, 0, 0};
  for (size_t k = 3; k < count; ++k) {
    if (numbers[k] >= 100) return std::nullopt;
    time[k - 3] = numbers[k];
  }
  const int64_t days = text::days_from_civil(year, month, day);
  return (days * 86400 + time[0] * 3600 + time[1] * 60 + time[2]) * 1000;
}

}  // namespace pebblenook
