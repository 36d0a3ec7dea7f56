#pragma once
// A text recognizer for tests: records the size of every picture it is given and answers what
// `answer` makes of it.
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "ocr/ocr_image.h"

namespace pebblenook::testing {

class FakeRecognizer : public TextRecognizer {
 public:
  using Answer = std::function<Result<std::string>(const Picture&)>;
  explicit FakeRecognizer(Answer answer, uint32_t max_dimension = 10'000)
      : answer_(std::move(answer)), max_dimension_(max_dimension) {}

  uint32_t max_image_dimension() const override { return max_dimension_; }
  Result<std::string> recognize(const Picture& picture) override {
    {
      std::lock_guard lock(mu_);
      sizes_.emplace_back(picture.width, picture.height);
    }
    return answer_(picture);
  }
  std::vector<std::pair<uint32_t, uint32_t>> sizes() const {
    std::lock_guard lock(mu_);
    return sizes_;
  }

 private:
  Answer answer_;
  uint32_t max_dimension_;
  mutable std::mutex mu_;
  std::vector<std::pair<uint32_t, uint32_t>> sizes_;
};

}  // namespace pebblenook::testing
