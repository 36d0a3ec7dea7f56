#pragma once
// Regular expressions of tokenizer files, in Oniguruma's Ruby syntax over UTF-8 as the
// tokenizer.json format expects.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace pebblenook::ai {

// A search that gave up: past its bound on backtracking (a pattern that is exponential on this
// text), or another error of the matcher. Never a silent "no more matches".
class RegexSearchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class OnigRegex {
 public:
  static Result<std::shared_ptr<const OnigRegex>> compile(std::string_view pattern);
  ~OnigRegex();
  OnigRegex(const OnigRegex&) = delete;
  OnigRegex& operator=(const OnigRegex&) = delete;

  // Byte ranges [start, end) of the successive non-overlapping matches in valid UTF-8 text, left
  // to right; after an empty match the search goes on one character later. Each search is bounded
  // in the backtracking it may do, and all the searches of one text together in the processor time
  // they take (a pattern may backtrack just under the bound at every one of a long text's
  // characters); past either bound it throws RegexSearchError.
  std::vector<std::pair<size_t, size_t>> find_all(std::string_view text) const;

  // The bounds on backtracking: per match attempt, and per search over all its start positions.
  static constexpr unsigned long kRetryLimitInMatch = 1'000'000;
  static constexpr unsigned long kRetryLimitInSearch = 10'000'000;
  // Processor time of the calling thread that the searches of one text may take, in nanoseconds:
  // hundreds of times what a real tokenizer's pattern takes on the longest text an item holds.
  static constexpr int64_t kTextCpuNs = 4'000'000'000;

 private:
  explicit OnigRegex(void* regex) : regex_(regex) {}
  void* regex_;
};

}  // namespace pebblenook::ai
