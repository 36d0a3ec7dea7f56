#pragma once
// Regular expressions of tokenizer files, in Oniguruma's Ruby syntax over UTF-8 as the
// tokenizer.json format expects.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace pebblenook::ai {

class OnigRegex {
 public:
  static Result<std::shared_ptr<const OnigRegex>> compile(std::string_view pattern);
  ~OnigRegex();
  OnigRegex(const OnigRegex&) = delete;
  OnigRegex& operator=(const OnigRegex&) = delete;

  // Byte ranges [start, end) of the successive non-overlapping matches in valid UTF-8 text, left
  // to right; after an empty match the search goes on one character later.
  std::vector<std::pair<size_t, size_t>> find_all(std::string_view text) const;

 private:
  explicit OnigRegex(void* regex) : regex_(regex) {}
  void* regex_;
};

}  // namespace pebblenook::ai
