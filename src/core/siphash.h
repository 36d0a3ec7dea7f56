#pragma once
// SipHash over a byte stream, with the number of compression and finalisation rounds chosen by
// the caller (1-3 names the index database file; 2-4 is the published reference).
#include <cstdint>
#include <string_view>

namespace pebblenook {

class SipHasher {
 public:
  SipHasher(int c_rounds, int d_rounds, uint64_t k0 = 0, uint64_t k1 = 0);

  // Feeds bytes as one continuous stream: two writes equal one write of both.
  void write(std::string_view bytes);
  // Feeds the value as 8 little-endian bytes.
  void write_u64(uint64_t value);
  // The 64-bit result; the hasher stays usable for further writes.
  uint64_t finish() const;

 private:
  void compress(uint64_t m);

  int c_rounds_;
  int d_rounds_;
  uint64_t v0_, v1_, v2_, v3_;
  uint64_t tail_ = 0;   // bytes not yet forming a whole block, little-endian
  unsigned ntail_ = 0;  // how many
  uint64_t length_ = 0;
};

}  // namespace pebblenook
