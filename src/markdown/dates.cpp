// The UTC time stamp of the "created" line and the forgiving date reader.
#include <fmt/format.h>

#include <cstdlib>
#include <limits>

#include "markdown/item_file.h"
#include "text/civil_date.h"

namespace pebblenook {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Only the digit runs count; whatever lies between them (separators, "T") just separates.
std::optional<int64_t> read_digit_runs(std::string_view text, size_t* numbers_read = nullptr) {
  int64_t numbers[6];
  size_t count = 0;
  size_t i = 0;
  while (i < text.size() && count < 6) {
    if (!is_digit(text[i])) {
      ++i;
      continue;
    }
    int64_t value = 0;
    for (; i < text.size() && is_digit(text[i]); ++i) {
      const int digit = text[i] - '0';
      if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
    }
    numbers[count++] = value;
  }
  if (numbers_read) *numbers_read = count;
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

int two_digits(std::string_view s) { return (s[0] - '0') * 10 + (s[1] - '0'); }

struct Zone {
  size_t start;  // where the zone begins in the text
  int minutes;   // east of UTC
};

// A zone offset ending the text, as other tools write it after a time: "+02:00", "-0530", "+01".
// The text before it must end in a digit (the seconds, or a fraction of them).
std::optional<Zone> zone_suffix(std::string_view text) {
  for (size_t len : {6, 5, 3}) {
    if (text.size() <= len) continue;
    const size_t start = text.size() - len;
    std::string_view z = text.substr(start);
    if ((z[0] != '+' && z[0] != '-') || !is_digit(text[start - 1])) continue;
    if (!is_digit(z[1]) || !is_digit(z[2])) continue;
    int minutes = 0;
    if (len == 6) {
      if (z[3] != ':' || !is_digit(z[4]) || !is_digit(z[5])) continue;
      minutes = two_digits(z.substr(4));
    } else if (len == 5) {
      if (!is_digit(z[3]) || !is_digit(z[4])) continue;
      minutes = two_digits(z.substr(3));
    }
    const int hours = two_digits(z.substr(1));
    if (hours > 23 || minutes > 59) return std::nullopt;
    const int total = hours * 60 + minutes;
    return Zone{start, z[0] == '-' ? -total : total};
  }
  return std::nullopt;
}

}  // namespace

std::string format_utc_timestamp(int64_t ms) {
  const int64_t seconds = text::floor_div(ms, 1000);
  const int64_t days = text::floor_div(seconds, 86400);
  const int64_t rest = seconds - days * 86400;
  const text::CivilDate date = text::civil_from_days(days);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", date.year, date.month, date.day, rest / 3600,
                     rest / 60 % 60, rest % 60);
}

std::string format_timestamp(int64_t ms, std::optional<int> offset_minutes) {
  if (!offset_minutes || *offset_minutes == 0) return format_utc_timestamp(ms);
  std::string local = format_utc_timestamp(ms + int64_t{*offset_minutes} * 60'000);
  local.pop_back();  // the "Z"
  const int off = std::abs(*offset_minutes);
  return local + fmt::format("{}{:02}:{:02}", *offset_minutes < 0 ? '-' : '+', off / 60, off % 60);
}

std::optional<ParsedDate> parse_date(std::string_view text) {
  // A time with a zone offset is read as that instant, whoever wrote it; the offset is kept so a
  // rewrite can say the same instant the same way.
  if (auto zone = zone_suffix(text)) {
    std::string_view local = text.substr(0, zone->start);
    size_t numbers = 0;
    auto ms = read_digit_runs(local, &numbers);
    if (ms && numbers >= 4 && local.find(':') != std::string_view::npos)
      return ParsedDate{*ms - int64_t{zone->minutes} * 60'000,
                        zone->minutes == 0 ? std::nullopt : std::optional<int>(zone->minutes)};
  }
  auto ms = read_digit_runs(text);
  if (!ms) return std::nullopt;
  return ParsedDate{*ms, std::nullopt};
}

std::optional<int64_t> parse_date_ms(std::string_view text) {
  auto date = parse_date(text);
  if (!date) return std::nullopt;
  return date->ms;
}

}  // namespace pebblenook
