/*
 * Checks the parser that turns a typed search into a date range, a kind, a tag, a site, two flags
 * and the words left over. Date phrases are table-driven: each row gives a query, a fixed current
 * time and a time zone, and the test compares label, bounds and remaining words. The other tests
 * compare whole parsed results or their JSON text. The current time is passed in everywhere, so no
 * result depends on the day the tests run.
 */
#include "search/parse_query.h"

#include <gtest/gtest.h>

#include <ctime>

namespace pebblenook {
namespace {

// Gives milliseconds since 1970 in UTC. timegm ignores the machine's own time zone, which mktime
// would apply. The month is passed as 1 to 12 and shifted, because tm counts months from 0 and
// years from 1900.
int64_t utc(int y, int mo, int d, int h = 0, int mi = 0) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  return static_cast<int64_t>(timegm(&t)) * 1000;
}

// The range includes since and excludes until: yesterday ends at the very value where today
// starts. A zero until with a label means open-ended, as in "since yesterday". A zero since can
// also be a real bound, the start of 1970, so an empty label is what marks a query without a date
// phrase.
struct DateCase {
  const char* query;
  int64_t now;
  int32_t tz;
  const char* when;
  int64_t since;
  int64_t until;
  const char* words;
};

class DatePhrases : public ::testing::TestWithParam<DateCase> {};

TEST_P(DatePhrases, RangeAndLabel) {
  const DateCase& c = GetParam();
  ParsedSearch p = parse_search_query(c.query, c.now, c.tz);
  EXPECT_EQ(p.when, c.when) << c.query;
  EXPECT_EQ(p.since, c.since) << c.query;
  EXPECT_EQ(p.until, c.until) << c.query;
  EXPECT_EQ(p.words, c.words) << c.query;
}

// 2024-03-15 was a Friday; 2024-03-17 a Sunday; 2024-03-18 a Monday.
const int64_t FRI = utc(2024, 3, 15, 12);
// This time and the next are two minutes apart, on either side of the week boundary: weeks start
// on Monday, so "this week" moves from March 11 to March 18.
const int64_t SUN = utc(2024, 3, 17, 23, 59);
const int64_t MON = utc(2024, 3, 18, 0, 1);

// A month without a year means its latest start: from March 2024, "in april" is April 2023 and "in
// march" is the current month, while "in dec 2024" stays in the future as written. "Last N" counts
// today, so "last 3 days" on March 15 runs from the 13th up to the 16th. With tz 300 the local day
// starts at 05:00 UTC, so 03:00 on January 10 still belongs to the 9th. A phrase that is refused,
// such as "last 0 days" or "in 1969", stays whole in the words.
INSTANTIATE_TEST_SUITE_P(
    Table, DatePhrases,
    ::testing::Values(
        // Days and weeks.
        DateCase{"today", FRI, 0, "Today", utc(2024, 3, 15), utc(2024, 3, 16), ""},
        DateCase{"yesterday", FRI, 0, "Yesterday", utc(2024, 3, 14), utc(2024, 3, 15), ""},
        DateCase{"this week", SUN, 0, "This week", utc(2024, 3, 11), utc(2024, 3, 18), ""},
        DateCase{"this week", MON, 0, "This week", utc(2024, 3, 18), utc(2024, 3, 25), ""},
        DateCase{"last week", MON, 0, "Last week", utc(2024, 3, 11), utc(2024, 3, 18), ""},
        // Time zones: UTC+2 is -120; the local day has begun already.
        DateCase{"today", utc(2024, 1, 10, 23, 30), -120, "Today", utc(2024, 1, 10, 22), utc(2024, 1, 11, 22), ""},
        DateCase{"today", utc(2024, 1, 10, 3), 300, "Today", utc(2024, 1, 9, 5), utc(2024, 1, 10, 5), ""},
        // Months and years.
        DateCase{"this month", FRI, 0, "This month", utc(2024, 3, 1), utc(2024, 4, 1), ""},
        DateCase{"last month", utc(2024, 1, 20), 0, "Last month", utc(2023, 12, 1), utc(2024, 1, 1), ""},
        DateCase{"this year", FRI, 0, "This year", utc(2024, 1, 1), utc(2025, 1, 1), ""},
        DateCase{"last year", FRI, 0, "Last year", utc(2023, 1, 1), utc(2024, 1, 1), ""},
        DateCase{"in april", FRI, 0, "April", utc(2023, 4, 1), utc(2023, 5, 1), ""},
        DateCase{"in march", FRI, 0, "March", utc(2024, 3, 1), utc(2024, 4, 1), ""},
        DateCase{"in dec 2024", FRI, 0, "December 2024", utc(2024, 12, 1), utc(2025, 1, 1), ""},
        DateCase{"during Feb +2024", FRI, 0, "February 2024", utc(2024, 2, 1), utc(2024, 3, 1), ""},
        DateCase{"on march 5", FRI, 0, "March", utc(2024, 3, 1), utc(2024, 4, 1), "5"},
        DateCase{"in sept", FRI, 0, "", 0, 0, "in sept"}, DateCase{"march", FRI, 0, "", 0, 0, "march"},
        DateCase{"in 2023", FRI, 0, "2023", utc(2023, 1, 1), utc(2024, 1, 1), ""},
        DateCase{"from +2023", FRI, 0, "2023", utc(2023, 1, 1), utc(2024, 1, 1), ""},
        DateCase{"2023", FRI, 0, "", 0, 0, "2023"}, DateCase{"in 1969", FRI, 0, "", 0, 0, "in 1969"},
        DateCase{"in 2201", FRI, 0, "", 0, 0, "in 2201"}, DateCase{"in 1970", FRI, 0, "1970", 0, utc(1971, 1, 1), ""},
        DateCase{"in 2023", FRI, -60, "2023", utc(2022, 12, 31, 23), utc(2023, 12, 31, 23), ""},
        // Last N units.
        DateCase{"last 3 days", FRI, 0, "Last 3 days", utc(2024, 3, 13), utc(2024, 3, 16), ""},
        DateCase{"past 2 weeks", FRI, 0, "Last 2 weeks", utc(2024, 3, 2), utc(2024, 3, 16), ""},
        DateCase{"last +1 MONTH", FRI, 0, "Last 1 month", utc(2024, 2, 15), utc(2024, 3, 16), ""},
        DateCase{"last 2 dayss", FRI, 0, "Last 2 dayss", utc(2024, 3, 14), utc(2024, 3, 16), ""},
        DateCase{"last 0 days", FRI, 0, "", 0, 0, "last 0 days"},
        DateCase{"last 1000 days", FRI, 0, "", 0, 0, "last 1000 days"},
        DateCase{"last -2 days", FRI, 0, "", 0, 0, "last -2 days"}, DateCase{"last 3 s", FRI, 0, "", 0, 0, "last 3 s"},
        DateCase{"last 99999999999999999999 days", FRI, 0, "", 0, 0, "last 99999999999999999999 days"},
        DateCase{"past week", FRI, 0, "", 0, 0, "past week"},
        // Since: open-ended, label lower-cased after "Since " except months and years.
        DateCase{"since yesterday", FRI, 0, "Since yesterday", utc(2024, 3, 14), 0, ""},
        DateCase{"since this week", FRI, 0, "Since this week", utc(2024, 3, 11), 0, ""},
        DateCase{"since last 3 days", FRI, 0, "Since last 3 days", utc(2024, 3, 13), 0, ""},
        DateCase{"since march 2024", FRI, 0, "Since March 2024", utc(2024, 3, 1), 0, ""},
        DateCase{"since 2023", FRI, 0, "Since 2023", utc(2023, 1, 1), 0, ""},
        DateCase{"since", FRI, 0, "", 0, 0, "since"},
        // Only the first phrase counts; a failed preposition is an ordinary word.
        DateCase{"on my today list", FRI, 0, "Today", utc(2024, 3, 15), utc(2024, 3, 16), "on my list"},
        DateCase{"tea yesterday saved today", FRI, 0, "Yesterday", utc(2024, 3, 14), utc(2024, 3, 15),
                 "tea saved today"}));

TEST(ParseSearch, ExtremeTimeZonesComputeTheOffsetIn64Bits) {
  // tz x 60,000 leaves 32 bits at these values; the day must still start at a local midnight.
  const int64_t now = utc(2024, 1, 10, 7);
  // The smallest int is written as a difference because 2147483648 does not fit an int, and the
  // braced list needs one element type. The value 1439 is one minute short of a day.
  for (int32_t tz : {2147483647, -2147483647 - 1, 1439, -1439}) {
    ParsedSearch p = parse_search_query("today", now, tz);
    const int64_t offset = int64_t{tz} * 60000;
    EXPECT_EQ(p.until - p.since, 86400000) << tz;
    // Local midnight lies offset milliseconds after a UTC midnight, so taking the offset away must
    // leave whole days. For tz 1439 the day starts at 23:59 UTC on January 9, and 07:00 on the
    // 10th falls inside it.
    EXPECT_EQ((p.since - offset) % 86400000, 0) << tz;
    EXPECT_LE(p.since, now) << tz;
    EXPECT_GT(p.until, now) << tz;
  }
}

// Builds an expected result without a date. The label and both bounds keep their defaults, so
// comparing with it also checks that no date phrase was found.
ParsedSearch tokens(const char* words, const char* kind = "", const char* tag = "", const char* site = "",
                    bool favorite = false, bool unread = false) {
  ParsedSearch p;
  p.words = words;
  p.kind = kind;
  p.tag = tag;
  p.site = site;
  p.favorite = favorite;
  p.unread = unread;
  return p;
}

TEST(ParseSearch, OrdinaryTokens) {
  struct Case {
    const char* query;
    ParsedSearch want;
  } cases[] = {
      {"", tokens("")},
      {"   \t ", tokens("")},
      {"Photos of Cats", tokens("of Cats", "image")},
      {"pdfs notes", tokens("notes", "pdf")},
      {"#Café #second", tokens("#second", "", "café")},
      {"# #!! #tea,", tokens("# #!!", "", "tea,")},
      {"site:www.www.Example.com// site:other.org", tokens("site:other.org", "", "", "example.com")},
      {"site: x", tokens("site: x")},
      {"site:www. site:b.org", tokens("", "", "", "b.org")},
      {"site:https://a.b", tokens("", "", "", "https://a.b")},
      {"starred unread Favourites favorites", tokens("", "", "", "", true, true)},
      {"links QUOTES", tokens("QUOTES", "bookmark")},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_search_query(c.query, FRI, 0), c.want) << c.query;
}

TEST(ParseSearch, OnlyFirstDatePhraseCounts) {
  ParsedSearch p = parse_search_query("notes from yesterday saved today", FRI, 0);
  EXPECT_EQ(p.kind, "note");
  EXPECT_EQ(p.when, "Yesterday");
  EXPECT_EQ(p.since, utc(2024, 3, 14));
  EXPECT_EQ(p.until, utc(2024, 3, 15));
  // The word "from" goes with the phrase it introduces, and the second date stays as plain text.
  EXPECT_EQ(p.words, "saved today");
}

TEST(ParseSearch, JsonKeysInOrder) {
  ParsedSearch p = parse_search_query("unread in 2023 tea", FRI, 0);
  // Comparing the dumped text makes key order part of the check; an object that sorted its keys
  // would put "favorite" first.
  EXPECT_EQ(parsed_search_json(p).dump(),
            R"({"words":"tea","kind":"","tag":"","site":"","when":"2023","since":1672531200000,)"
            R"("until":1704067200000,"favorite":false,"unread":true})");
}

}  // namespace
}  // namespace pebblenook
