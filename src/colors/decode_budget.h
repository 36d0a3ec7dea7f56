#pragma once
// The memory that decoding pictures may take, shared by every decode in the program. A picture of
// a few hundred bytes can declare 8192 x 8192 pixels and cost a quarter of a gigabyte to decode, so
// a burst of such pictures (saves from the extension, jobs) takes turns: each decode reserves what
// it will allocate before it allocates, waits while others hold the budget, and is refused with a
// readable text when its share can never fit or its turn does not come.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/result.h"

namespace pebblenook {

class DecodeBudget {
 public:
  DecodeBudget(uint64_t capacity, std::chrono::milliseconds wait_limit);

  // Part of the budget, given back when the last copy of it goes.
  class Lease {
   public:
    Lease(DecodeBudget& budget, uint64_t bytes) : budget_(budget), bytes_(bytes) {}
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    // Gives back what a decode needed only while it ran (the decoder's own buffers).
    void shrink_to(uint64_t bytes);
    uint64_t bytes() const { return bytes_; }

   private:
    DecodeBudget& budget_;
    uint64_t bytes_;
  };

  Result<std::shared_ptr<Lease>> reserve(uint64_t bytes);

  uint64_t capacity();
  uint64_t in_use();
  // Reservations waiting for their turn now.
  size_t waiting();
  // The most held at once since the last call (tests and benchmarks).
  uint64_t take_peak();
  // For tests: another size or patience; only while nothing is reserved.
  void set_limits(uint64_t capacity, std::chrono::milliseconds wait_limit);

 private:
  void give_back(uint64_t bytes);

  std::mutex mu_;
  std::condition_variable freed_;
  uint64_t capacity_;
  std::chrono::milliseconds wait_limit_;
  uint64_t in_use_ = 0;
  uint64_t peak_ = 0;
  size_t waiting_ = 0;
};

// The refusal of a decode whose turn did not come: it says nothing of the picture, which is to be
// tried again later.
extern const char* const DECODE_BUSY;
bool decode_was_busy(const std::string& error);

// While one lives, decodes on this thread never wait for their turn: when the budget cannot take
// them now they are refused at once with DECODE_BUSY.
class DecodeWithoutWaiting {
 public:
  DecodeWithoutWaiting();
  ~DecodeWithoutWaiting();
  DecodeWithoutWaiting(const DecodeWithoutWaiting&) = delete;
  DecodeWithoutWaiting& operator=(const DecodeWithoutWaiting&) = delete;

 private:
  bool was_;
};

// The program's one budget: 512 MiB, two of the largest pictures decodes allow at once; a decode
// waits up to a minute for its turn.
DecodeBudget& decode_budget();

}  // namespace pebblenook
