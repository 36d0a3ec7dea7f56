/*
 * Compiles a pattern into a shared, immutable regex and lists its matches in a text as byte
 * ranges. compile prepares the library before creating a regex and hands back a bad pattern as an
 * error value, while find_all throws when a search gives up. Each find_all call creates its own
 * region and match parameters, so concurrent calls share only the compiled regex.
 */
#include "ai/onig_regex.h"

#include <oniguruma.h>

#include <time.h>

#include <mutex>

namespace pebblenook::ai {
namespace {

// call_once makes threads that compile their first patterns together wait until the one setup has
// finished.
void init_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
    onig_initialize(encodings, 1);
  });
}

int64_t thread_cpu_ns() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
}

struct RegionDeleter {
  void operator()(OnigRegion* r) const { onig_region_free(r, 1); }
};

struct MatchParamDeleter {
  void operator()(OnigMatchParam* p) const { onig_free_match_param(p); }
};

std::string error_text(int code) {
  OnigUChar text[ONIG_MAX_ERROR_MESSAGE_LEN];
  onig_error_code_to_str(text, code);
  return reinterpret_cast<const char*>(text);
}

// Takes the length from the lead byte: 0x41 gives 1, 0xC3 gives 2, 0xE2 gives 3, 0xF0 gives 4. The
// result is cut to the bytes left, so a caller cannot step past the end; i must be below
// text.size().
size_t utf8_length_at(std::string_view text, size_t i) {
  auto b = static_cast<unsigned char>(text[i]);
  size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  return std::min(n, text.size() - i);
}

}  // namespace

Result<std::shared_ptr<const OnigRegex>> OnigRegex::compile(std::string_view pattern) {
  init_once();
  regex_t* regex = nullptr;
  OnigErrorInfo info{};
  auto* begin = reinterpret_cast<const OnigUChar*>(pattern.data());
  int rc =
      onig_new(&regex, begin, begin + pattern.size(), ONIG_OPTION_NONE, ONIG_ENCODING_UTF8, ONIG_SYNTAX_RUBY, &info);
  if (rc != ONIG_NORMAL) {
    OnigUChar text[ONIG_MAX_ERROR_MESSAGE_LEN];
    onig_error_code_to_str(text, rc, &info);
    return make_error("invalid regular expression '" + std::string(pattern) +
                      "': " + reinterpret_cast<const char*>(text));
  }
  // The constructor is private, which rules out make_shared; the shared_ptr owns the object, whose
  // destructor frees the regex.
  return std::shared_ptr<const OnigRegex>(new OnigRegex(regex));
}

OnigRegex::~OnigRegex() { onig_free(static_cast<regex_t*>(regex_)); }

std::vector<std::pair<size_t, size_t>> OnigRegex::find_all(std::string_view text) const {
  std::vector<std::pair<size_t, size_t>> matches;
  std::unique_ptr<OnigRegion, RegionDeleter> region(onig_region_new());
  // The bounds go with each search, not into the library's process-wide defaults.
  std::unique_ptr<OnigMatchParam, MatchParamDeleter> param(onig_new_match_param());
  if (!region || !param) throw RegexSearchError("out of memory");
  onig_initialize_match_param(param.get());
  onig_set_retry_limit_in_match_of_match_param(param.get(), kRetryLimitInMatch);
  onig_set_retry_limit_in_search_of_match_param(param.get(), kRetryLimitInSearch);
  auto* str = reinterpret_cast<const OnigUChar*>(text.data());
  auto* end = str + text.size();
  const int64_t started = thread_cpu_ns();
  size_t at = 0;
  // at may equal text.size(), since a pattern that accepts nothing can still match at the very
  // end.
  for (size_t searches = 1; at <= text.size(); ++searches) {
    // The clock is read at searches 64, 128 and so on; before that only the retry limits apply.
    if (searches % 64 == 0 && thread_cpu_ns() - started > kTextCpuNs)
      throw RegexSearchError("the searches of this text took too long");
    // The text's true beginning is passed along with the start position, so look-behind and
    // anchors see what precedes at, and the offsets count from the beginning of the whole text.
    int found = onig_search_with_param(static_cast<regex_t*>(regex_), str, end, str + at, end, region.get(),
                                       ONIG_OPTION_NONE, param.get());
    if (found == ONIG_MISMATCH) break;
    // Anything else below zero is the matcher giving up: the rest of the text is not unmatched.
    if (found < 0) throw RegexSearchError(error_text(found));
    auto start = static_cast<size_t>(region->beg[0]);
    auto stop = static_cast<size_t>(region->end[0]);
    matches.emplace_back(start, stop);
    // For a* on "baa", the empty match at 0 moves at to 1, the match [1, 3) moves it to 3, and the
    // empty match at 3 ends the loop. Without the extra step an empty match would be found again
    // endlessly.
    if (stop > start)
      at = stop;
    else if (stop < text.size())
      at = stop + utf8_length_at(text, stop);
    else
      break;
  }
  return matches;
}

}  // namespace pebblenook::ai
