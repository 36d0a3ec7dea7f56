#include "colors/decode_budget.h"

#include <algorithm>

#include <fmt/format.h>

namespace pebblenook {

namespace {

uint64_t mib(uint64_t bytes) { return (bytes + (1 << 20) - 1) >> 20; }

}  // namespace

DecodeBudget::DecodeBudget(uint64_t capacity, std::chrono::milliseconds wait_limit)
    : capacity_(capacity), wait_limit_(wait_limit) {}

DecodeBudget::Lease::~Lease() { budget_.give_back(bytes_); }

void DecodeBudget::Lease::shrink_to(uint64_t bytes) {
  if (bytes >= bytes_) return;
  budget_.give_back(bytes_ - bytes);
  bytes_ = bytes;
}

Result<std::shared_ptr<DecodeBudget::Lease>> DecodeBudget::reserve(uint64_t bytes) {
  std::unique_lock lock(mu_);
  if (bytes > capacity_)
    return make_error(fmt::format("the picture needs {} MB to decode, more than the {} MB pictures may use", mib(bytes),
                                  mib(capacity_)));
  if (!freed_.wait_for(lock, wait_limit_, [&] { return in_use_ + bytes <= capacity_; }))
    return make_error("too many pictures are being decoded at once; try again in a moment");
  in_use_ += bytes;
  peak_ = std::max(peak_, in_use_);
  return std::make_shared<Lease>(*this, bytes);
}

void DecodeBudget::give_back(uint64_t bytes) {
  {
    std::lock_guard lock(mu_);
    in_use_ -= bytes;
  }
  freed_.notify_all();
}

uint64_t DecodeBudget::capacity() {
  std::lock_guard lock(mu_);
  return capacity_;
}

uint64_t DecodeBudget::in_use() {
  std::lock_guard lock(mu_);
  return in_use_;
}

uint64_t DecodeBudget::take_peak() {
  std::lock_guard lock(mu_);
  return std::exchange(peak_, in_use_);
}

void DecodeBudget::set_limits(uint64_t capacity, std::chrono::milliseconds wait_limit) {
  {
    std::lock_guard lock(mu_);
    capacity_ = capacity;
    wait_limit_ = wait_limit;
  }
  freed_.notify_all();
}

DecodeBudget& decode_budget() {
  static DecodeBudget budget(512ull << 20, std::chrono::minutes(1));
  return budget;
}

}  // namespace pebblenook
