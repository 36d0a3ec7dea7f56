/*
 * Turns one typed search line into a ParsedSearch, and that into JSON. The line is split at white
 * space; a lower-cased copy of the tokens is matched against the language while the typed copy
 * supplies the words left over. At each position a date phrase is tried until one has been found,
 * then a tag, a site, a kind and the flag words. Dates are worked out as whole local day numbers,
 * counted from 1970-01-01, and become UTC milliseconds only in Calendar::bound.
 */
#include "search/parse_query.h"

#include <array>
#include <optional>
#include <vector>

#include "text/terms.h"
#include "text/unicode.h"

namespace pebblenook {
namespace {

constexpr int64_t DAY_MS = 86'400'000;

// The calendar sums wrap instead of overflowing: the parser is total, and a clock or offset far
// outside any real date must give some answer rather than undefined behaviour.
int64_t wrap_add(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t wrap_sub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
int64_t wrap_mul(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
// Rounds towards minus infinity where C++ division rounds towards zero. One millisecond before
// 1970 must fall on day -1: -1 / 86,400,000 is 0, and the correction makes it -1. The calendar
// code relies on this for negative days, months and years.
int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Proleptic Gregorian conversions between (year, month, day) and days since 1970-01-01.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  // The year is counted from March, so a leap day is the last day of its year and never shifts a
  // later month. For 1970-01-01 this gives year 1969, era 4, yoe 369, doy 306 and doe 135,080; 4 *
  // 146,097 + 135,080 - 719,468 is 0.
  y -= m <= 2;
  int64_t era = floor_div(y, 400);
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct Civil {
  int64_t year;
  int64_t month;
};

// The inverse of days_from_civil, without the day of the month, which Calendar has no need of. Day
// 0 gives era 4, yoe 369, doy 306 and mp 10, hence month 1; January and February then get one year
// added back, making 1970.
Civil civil_from_days(int64_t z) {
  z += 719468;
  int64_t era = floor_div(z, 146097);
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t m = mp + (mp < 10 ? 3 : -9);
  return {yoe + era * 400 + (m <= 2), m};
}

// The caller's local "now", fixed once per parse so that the bounds of a phrase agree with each
// other. Here today and monday are day numbers, month runs from 1 to 12, and monday is the first
// day of the week holding today.
struct Calendar {
  int64_t offset;  // tz in ms
  int64_t today;
  int64_t year;
  int64_t month;
  int64_t monday;

  // The UTC instant at which a local day begins. Local time is UTC minus the offset, so the offset
  // is added back: with tz 300, day 0 begins at 18,000,000 ms, which is 05:00 UTC.
  int64_t bound(int64_t day) const { return wrap_add(wrap_mul(day, DAY_MS), offset); }
  int64_t first_of(int64_t y, int64_t m) const { return days_from_civil(y, m, 1); }
  int64_t month_start(int delta) const {
    // Months are counted from zero here so that floor_div can carry into the year. In January with
    // delta -1, m0 is -1, the year drops by one and the month becomes -1 + 12 + 1 = 12.
    int64_t m0 = month - 1 + delta;
    return first_of(year + floor_div(m0, 12), m0 - floor_div(m0, 12) * 12 + 1);
  }
  int64_t year_start(int delta) const { return first_of(year + delta, 1); }
};

Calendar make_calendar(int64_t now, int32_t tz) {
  Calendar c{};
  c.offset = static_cast<int64_t>(tz) * 60'000;  // 64-bit: tz × 60,000 leaves 32 bits
  int64_t local = wrap_sub(now, c.offset);
  c.today = floor_div(local, DAY_MS);
  Civil civil = civil_from_days(c.today);
  c.year = civil.year;
  c.month = civil.month;
  // Day 0 was a Thursday, so adding 3 makes Monday remainder 0. Before 1970 the remainder can be
  // negative: day -4, a Sunday, gives -1, which becomes 6 and puts its Monday at day -10.
  int64_t r = (c.today + 3) % 7;
  if (r < 0) r += 7;
  c.monday = c.today - r;
  return c;
}

// A decimal integer: optional "+" or "-", then ASCII digits only; none on overflow.
std::optional<int64_t> read_integer(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Catches both an empty token and a lone sign.
  if (s.empty()) return std::nullopt;
  int64_t value = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return std::nullopt;
    int digit = ch - '0';
    if (__builtin_mul_overflow(value, int64_t{10}, &value)) return std::nullopt;
    // Negative numbers are built downwards by subtracting digits, so the lowest int64_t can be
    // read although its positive counterpart does not exist.
    if (__builtin_add_overflow(value, negative ? -digit : digit, &value)) return std::nullopt;
  }
  return value;
}

// The range keeps other numbers from being taken for years: "in 1500" is no date phrase and both
// tokens stay search words.
std::optional<int64_t> read_year(std::string_view s) {
  auto v = read_integer(s);
  if (v && *v >= 1970 && *v <= 2200) return v;
  return std::nullopt;
}

constexpr std::array<const char*, 12> MONTH_NAMES = {"january",   "february", "march",    "april",
                                                     "may",       "june",     "july",     "august",
                                                     "september", "october",  "november", "december"};
constexpr std::array<const char*, 12> MONTH_SHORT = {"jan", "feb", "mar", "apr", "may", "jun",
                                                     "jul", "aug", "sep", "oct", "nov", "dec"};

// Gives 1 to 12, or 0 for no month, so the result can serve directly as a condition.
int month_number(std::string_view s) {
  for (int m = 0; m < 12; ++m)
    if (s == MONTH_NAMES[m] || s == MONTH_SHORT[m]) return m + 1;
  return 0;
}

std::string capitalized_month(int m) {
  std::string name = MONTH_NAMES[m - 1];
  name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

// A matched date phrase as a half-open range of local days: start_day is included, end_day is not.
// When open_ended is set, the caller ignores end_day.
struct Phrase {
  int64_t start_day;
  int64_t end_day;
  std::string label;
  size_t tokens;  // including the preposition
  bool open_ended;
};

bool is_preposition(std::string_view t) {
  return t == "in" || t == "on" || t == "from" || t == "since" || t == "saved" || t == "during";
}

// Tries to read a date phrase that starts exactly at token i, which must be in range. A
// preposition counts as part of the phrase only when a date follows it; otherwise nothing is
// returned and the caller treats it as an ordinary word.
std::optional<Phrase> date_phrase_at(const std::vector<std::string>& lower, size_t i, const Calendar& cal) {
  bool preposition = is_preposition(lower[i]);
  bool open_ended = lower[i] == "since";
  size_t p = preposition ? i + 1 : i;
  if (p >= lower.size()) return std::nullopt;
  size_t k = lower.size() - p;
  const std::string& t1 = lower[p];
  const std::string* t2 = k >= 2 ? &lower[p + 1] : nullptr;
  const std::string* t3 = k >= 3 ? &lower[p + 2] : nullptr;
  size_t extra = preposition ? 1 : 0;
  auto phrase = [&](int64_t s, int64_t e, std::string label, size_t n) {
    return Phrase{s, e, std::move(label), n + extra, open_ended};
  };

  if (t1 == "yesterday") return phrase(cal.today - 1, cal.today, "Yesterday", 1);
  if (t1 == "today") return phrase(cal.today, cal.today + 1, "Today", 1);
  if (t1 == "this" && t2) {
    if (*t2 == "week") return phrase(cal.monday, cal.monday + 7, "This week", 2);
    if (*t2 == "month") return phrase(cal.month_start(0), cal.month_start(1), "This month", 2);
    if (*t2 == "year") return phrase(cal.year_start(0), cal.year_start(1), "This year", 2);
  }
  if (t1 == "last" && t2) {
    if (*t2 == "week") return phrase(cal.monday - 7, cal.monday, "Last week", 2);
    if (*t2 == "month") return phrase(cal.month_start(-1), cal.month_start(0), "Last month", 2);
    if (*t2 == "year") return phrase(cal.year_start(-1), cal.year_start(0), "Last year", 2);
  }
  if ((t1 == "last" || t1 == "past") && t3) {
    // From here this rule alone decides.
    auto n = read_integer(*t2);
    if (!n || *n < 1 || *n > 999) return std::nullopt;
    // Trailing "s" letters are dropped for the comparison only, so "day" and "days" match alike
    // while the label repeats the unit as it was entered, in lower case.
    std::string_view unit = *t3;
    while (!unit.empty() && unit.back() == 's') unit.remove_suffix(1);
    int64_t days;
    if (unit == "day")
      days = *n;
    else if (unit == "week")
      days = 7 * *n;
    else if (unit == "month")
      days = 30 * *n;
    else
      return std::nullopt;
    // The range ends after today, so today is one of the days counted: "last 2 weeks" covers today
    // and the 13 days before it. A month in this form is a flat 30 days, unlike "last month",
    // which is a calendar month.
    int64_t tomorrow = cal.today + 1;
    return phrase(tomorrow - days, tomorrow, "Last " + std::to_string(*n) + " " + *t3, 3);
  }
  // Month names and bare years need a preposition, since "may" or "2020" alone is more likely a
  // word to search for.
  if (!preposition) return std::nullopt;
  if (int m = month_number(t1)) {
    if (t2) {
      if (auto y = read_year(*t2)) {
        int64_t start = cal.first_of(*y, m);
        // December ends at the first of January of the next year, because days_from_civil expects
        // months 1 to 12.
        int64_t end = m == 12 ? cal.first_of(*y + 1, 1) : cal.first_of(*y, m + 1);
        return phrase(start, end, capitalized_month(m) + " " + std::to_string(*y), 2);
      }
    }
    // Without a year the latest such month that has begun is meant: in March, "in june" is last
    // year's June, while "in march" is the current month.
    int64_t y = m > cal.month ? cal.year - 1 : cal.year;
    int64_t end = m == 12 ? cal.first_of(y + 1, 1) : cal.first_of(y, m + 1);
    return phrase(cal.first_of(y, m), end, capitalized_month(m), 1);
  }
  if (auto y = read_year(t1)) return phrase(cal.first_of(*y, 1), cal.first_of(*y + 1, 1), std::to_string(*y), 1);
  return std::nullopt;
}

// Relative labels lose their capital after "Since", as in "Since last week", while month names
// keep theirs, as in "Since March 2020".
std::string since_label(const std::string& label) {
  std::string out = "Since ";
  for (const char* lead : {"Today", "Yesterday", "This", "Last"}) {
    if (label.rfind(lead, 0) == 0) {
      std::string lowered = label;
      lowered[0] = static_cast<char>(lowered[0] - 'A' + 'a');
      return out + lowered;
    }
  }
  return out + label;
}

bool has_alphanumeric(std::string_view s) {
  for (size_t i = 0; i < s.size();)
    if (text::is_alphanumeric(text::next_char(s, i))) return true;
  return false;
}

// Only plurals name a kind; "note" or "image" stays a search word. The views returned point at
// string literals, so they outlive the argument.
std::string_view kind_of_word(std::string_view w) {
  if (w == "pdfs") return "pdf";
  if (w == "notes") return "note";
  if (w == "links" || w == "articles" || w == "websites" || w == "bookmarks") return "bookmark";
  if (w == "images" || w == "photos" || w == "pictures" || w == "screenshots") return "image";
  if (w == "quotes" || w == "highlights") return "quote";
  return {};
}

}  // namespace

ParsedSearch parse_search_query(std::string_view query, int64_t now_ms, int32_t tz) {
  ParsedSearch out;
  std::vector<std::string> typed = text::split_white_space(query);
  std::vector<std::string> lower;
  lower.reserve(typed.size());
  // One lower-cased entry per typed token, so the same index serves both vectors.
  for (const auto& t : typed) lower.push_back(lower_word(t));
  Calendar cal = make_calendar(now_ms, tz);

  std::vector<std::string_view> words;
  bool dated = false;
  for (size_t i = 0; i < typed.size();) {
    // Only the first date phrase counts; the tokens of a later one go through the checks below
    // like others. In "pdfs since march starred tax" the kind is pdf, March sets since, favorite
    // is set and the words are "tax".
    if (!dated) {
      if (auto phrase = date_phrase_at(lower, i, cal)) {
        dated = true;
        out.since = cal.bound(phrase->start_day);
        if (phrase->open_ended) {
          out.when = since_label(phrase->label);
        } else {
          out.until = cal.bound(phrase->end_day);
          out.when = phrase->label;
        }
        i += phrase->tokens;
        continue;
      }
    }
    const std::string& l = lower[i];
    const std::string& o = typed[i];
    ++i;
    // A lone "#" or one followed by punctuation only stays a word, and so does a second tag once
    // the first is set.
    if (out.tag.empty() && l.size() > 1 && l[0] == '#' && has_alphanumeric(std::string_view(l).substr(1))) {
      out.tag = l.substr(1);
      continue;
    }
    if (out.site.empty() && l.size() > 5 && l.rfind("site:", 0) == 0) {
      std::string_view v = std::string_view(l).substr(5);
      while (v.rfind("www.", 0) == 0) v.remove_prefix(4);
      while (!v.empty() && v.back() == '/') v.remove_suffix(1);
      out.site = std::string(v);
      continue;
    }
    // The first kind word wins and a second one is kept as a search word. The flag words below are
    // consumed each time they occur, since setting a flag twice changes nothing.
    if (out.kind.empty()) {
      std::string_view kind = kind_of_word(l);
      if (!kind.empty()) {
        out.kind = std::string(kind);
        continue;
      }
    }
    if (l == "starred" || l == "favorites" || l == "favourites") {
      out.favorite = true;
      continue;
    }
    if (l == "unread") {
      out.unread = true;
      continue;
    }
    words.push_back(o);
  }
  for (size_t k = 0; k < words.size(); ++k) {
    if (k) out.words += ' ';
    out.words += words[k];
  }
  return out;
}

nlohmann::ordered_json parsed_search_json(const ParsedSearch& p) {
  nlohmann::ordered_json j;
  j["words"] = p.words;
  j["kind"] = p.kind;
  j["tag"] = p.tag;
  j["site"] = p.site;
  j["when"] = p.when;
  j["since"] = p.since;
  j["until"] = p.until;
  j["favorite"] = p.favorite;
  j["unread"] = p.unread;
  return j;
}

}  // namespace pebblenook
