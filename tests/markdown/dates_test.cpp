#include <gtest/gtest.h>

#include <limits>

#include "markdown/item_file.h"

namespace pebblenook {
namespace {

constexpr int64_t DAY = 86'400'000;

TEST(Dates, ParseDateMs) {
  struct Case {
    const char* text;
    std::optional<int64_t> ms;
  } cases[] = {
      {"2024-03-05T14:07:09Z", 1709647629000},
      {"2024-03-05", 1709596800000},
      {"2024-02-30", 1709251200000},                 // rolls into 2024-03-01
      {"2024-03-05T14:07:09+02:00", 1709640429000},  // a zone offset moves the instant
      {"2024-03-05T14:07:09.987Z", 1709647629000},   // so are fractions
      {"2024/3/5 14h07", 1709647620000},
      {"on 2024, the 3rd month, day 5", 1709596800000},
      {"2024-03-05T30:00:00", 1709596800000 + 30 * 3600000LL},  // an hour of 30 adds 30 hours
      {"1970-01-01", 0},
      {"1969-12-31", -DAY},
      {"0001-01-01", -62135596800000},
      {"9999-12-31T23:59:59", 253402300799000},
      {"12/31/2024", std::nullopt},  // month 31
      {"20240305", std::nullopt},    // one run only
      {"2024-03", std::nullopt},
      {"", std::nullopt},
      {"0000-01-01", std::nullopt},
      {"10000-01-01", std::nullopt},
      {"2024-00-01", std::nullopt},
      {"2024-13-01", std::nullopt},
      {"2024-01-00", std::nullopt},
      {"2024-01-32", std::nullopt},
      {"2024-01-01T100:00", std::nullopt},
      {"2024-01-01T00:00:99", 1704067299000},
      {"2024-01-01 00:00:00 999", 1704067200000},  // a seventh number is ignored
      {"2024-01-01-01-01-01 99999999999999999999", 1704070861000},
      {"99999999999999999999-01-01", std::nullopt},  // too long for 64 bits
      {"0000000000000000000000002024-01-01", 1704067200000},
      {"-2024-01-01", 1704067200000},  // a sign only separates
  };
  for (const auto& c : cases) EXPECT_EQ(parse_date_ms(c.text), c.ms) << c.text;
}

// Times other tools write with a zone offset are that instant; the offset is kept so the line can be
// written again as the user wrote it.
TEST(Dates, ZoneOffsets) {
  constexpr int64_t NINE_UTC = 1709283600000;  // 2024-03-01T09:00:00Z
  constexpr int64_t HOUR = 3'600'000;
  struct Case {
    const char* text;
    std::optional<int64_t> ms;
    std::optional<int> offset;
    const char* written;  // format_timestamp of the result
  } cases[] = {
      {"2024-03-01T09:00:00+02:00", NINE_UTC - 2 * HOUR, 120, "2024-03-01T09:00:00+02:00"},
      {"2024-03-01T09:00:00-05:30", NINE_UTC + 5 * HOUR + HOUR / 2, -330, "2024-03-01T09:00:00-05:30"},
      {"2024-03-01T09:00:00+0200", NINE_UTC - 2 * HOUR, 120, "2024-03-01T09:00:00+02:00"},
      {"2024-03-01T09:00:00+02", NINE_UTC - 2 * HOUR, 120, "2024-03-01T09:00:00+02:00"},
      {"2024-03-01T09:00:00.250+02:00", NINE_UTC - 2 * HOUR, 120, "2024-03-01T09:00:00+02:00"},
      {"2024-03-01 09:00+02:00", NINE_UTC - 2 * HOUR, 120, "2024-03-01T09:00:00+02:00"},      // no seconds
      {"2024-03-01T01:00:00+02:00", NINE_UTC - 10 * HOUR, 120, "2024-03-01T01:00:00+02:00"},  // the day before in UTC
      {"2024-03-01T09:00:00+00:00", NINE_UTC, std::nullopt, "2024-03-01T09:00:00Z"},
      {"2024-03-01T09:00:00Z", NINE_UTC, std::nullopt, "2024-03-01T09:00:00Z"},
      {"2024-03-01T09:00:00+24:00", NINE_UTC, std::nullopt, "2024-03-01T09:00:00Z"},   // no such zone: ignored
      {"2024-03-01", NINE_UTC - 9 * HOUR, std::nullopt, "2024-03-01T00:00:00Z"},       // "-01" is the day
      {"2024-03-01 09-00-05", NINE_UTC + 5000, std::nullopt, "2024-03-01T09:00:05Z"},  // no ":" in the time
  };
  for (const auto& c : cases) {
    auto date = parse_date(c.text);
    ASSERT_EQ(date.has_value(), c.ms.has_value()) << c.text;
    EXPECT_EQ(parse_date_ms(c.text), c.ms) << c.text;
    if (!date) continue;
    EXPECT_EQ(date->ms, *c.ms) << c.text;
    EXPECT_EQ(date->offset_minutes, c.offset) << c.text;
    EXPECT_EQ(format_timestamp(date->ms, date->offset_minutes), c.written) << c.text;
  }
}

TEST(Dates, FormatUtcTimestamp) {
  struct Case {
    int64_t ms;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {1709647629500, "2024-03-05T14:07:09Z"},
      {1709647629999, "2024-03-05T14:07:09Z"},
      {-1, "1969-12-31T23:59:59Z"},  // rounds towards minus infinity
      {-1000, "1969-12-31T23:59:59Z"},
      {-1001, "1969-12-31T23:59:58Z"},
      {951782400000, "2000-02-29T00:00:00Z"},
      {253402300799999, "9999-12-31T23:59:59Z"},
      {253402300800000, "10000-01-01T00:00:00Z"},
      {-62135596800000, "0001-01-01T00:00:00Z"},
      {-62135596800001, "0000-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_utc_timestamp(c.ms), c.text) << c.ms;
  // The extremes of the type still give a text.
  EXPECT_FALSE(format_utc_timestamp(std::numeric_limits<int64_t>::min()).empty());
  EXPECT_FALSE(format_utc_timestamp(std::numeric_limits<int64_t>::max()).empty());
}

TEST(Dates, FormattedTimesParseBack) {
  for (int64_t ms : {int64_t{0}, int64_t{1709647629000}, -DAY * 365 * 300, int64_t{253402300799000}})
    EXPECT_EQ(parse_date_ms(format_utc_timestamp(ms)), ms) << ms;
}

}  // namespace
}  // namespace pebblenook
