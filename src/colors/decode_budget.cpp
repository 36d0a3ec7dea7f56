/*
 * Limits decoding memory by counting bytes, not by allocating them. reserve adds a request to a
 * count kept under one mutex and hands out a Lease; shrinking or destroying the Lease subtracts
 * its bytes and wakes the waiters. A Lease holds a reference to its budget, so the budget must
 * outlive it.
 */
#include "colors/decode_budget.h"

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace pebblenook {

const char* const DECODE_BUSY = "too many pictures are being decoded at once; try again in a moment";

namespace {

// One flag per thread, so refusing to wait on one thread leaves the others' patience alone.
thread_local bool no_waiting = false;

// A size as people read it: "640 KB", "1.3 MB", "257 MB", with `more` digits after the point
// when two sizes must be told apart.
std::string size_text(uint64_t bytes, int more) {
  if (bytes < (1 << 20)) {
    const double kb = static_cast<double>(bytes) / 1024.0;
    return fmt::format("{:.{}f} KB", kb, std::max(kb < 10 ? 1 : 0, more));
  }
  const double mb = static_cast<double>(bytes) / (1 << 20);
  return fmt::format("{:.{}f} MB", mb, std::max(mb < 10 ? 1 : 0, more));
}

// The needed size and the capacity in words that never read as the same size.
std::pair<std::string, std::string> sizes_apart(uint64_t needed, uint64_t capacity) {
  // Digits are added until the texts differ: 512 MB and 100 KB more both read "512 MB" at first,
  // then "512.0 MB" and "512.1 MB".
  for (int more = 0; more <= 3; ++more) {
    auto a = size_text(needed, more), b = size_text(capacity, more);
    if (a != b) return {a, b};
  }
  return {fmt::format("{} bytes", needed), fmt::format("{} bytes", capacity)};
}

}  // namespace

DecodeBudget::DecodeBudget(uint64_t capacity, std::chrono::milliseconds wait_limit)
    : capacity_(capacity), wait_limit_(wait_limit) {}

DecodeBudget::Lease::~Lease() { budget_.give_back(bytes_); }

void DecodeBudget::Lease::shrink_to(uint64_t bytes) {
  // A lease never grows here, as that would take bytes without the capacity check in reserve.
  if (bytes >= bytes_) return;
  budget_.give_back(bytes_ - bytes);
  bytes_ = bytes;
}

Result<std::shared_ptr<DecodeBudget::Lease>> DecodeBudget::reserve(uint64_t bytes) {
  std::unique_lock lock(mu_);
  // Refused before any wait, because returned leases could not make enough room.
  if (bytes > capacity_) {
    const auto [needed, capacity] = sizes_apart(bytes, capacity_);
    return make_error(
        fmt::format("the picture needs {} to decode, more than the {} pictures may use", needed, capacity));
  }
  auto fits = [&] { return in_use_ + bytes <= capacity_; };
  if (!fits()) {
    if (no_waiting) return make_error(DECODE_BUSY);
    ++waiting_;
    // The mutex is released during the wait and fits is tested again on each wake-up; false means
    // there was still no room at the limit.
    const bool turn = freed_.wait_for(lock, wait_limit_, fits);
    --waiting_;
    if (!turn) return make_error(DECODE_BUSY);
  }
  in_use_ += bytes;
  peak_ = std::max(peak_, in_use_);
  return std::make_shared<Lease>(*this, bytes);
}

void DecodeBudget::give_back(uint64_t bytes) {
  {
    std::lock_guard lock(mu_);
    in_use_ -= bytes;
  }
  // Waiters need different amounts, so all are woken and each tests its own.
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

size_t DecodeBudget::waiting() {
  std::lock_guard lock(mu_);
  return waiting_;
}

uint64_t DecodeBudget::take_peak() {
  std::lock_guard lock(mu_);
  // The new peak starts from what is still held, not from zero.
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

bool decode_was_busy(const std::string& error) { return error == DECODE_BUSY; }

// Keeping the earlier value lets these objects nest: the end of an inner one leaves the outer one
// in force.
DecodeWithoutWaiting::DecodeWithoutWaiting() : was_(std::exchange(no_waiting, true)) {}
DecodeWithoutWaiting::~DecodeWithoutWaiting() { no_waiting = was_; }

DecodeBudget& decode_budget() {
  static DecodeBudget budget(512ull << 20, std::chrono::minutes(1));
  return budget;
}

}  // namespace pebblenook
