/*
 * Hashes a byte stream in 8-byte little-endian blocks. Writes mix each whole block into four state
 * words and keep up to seven leftover bytes in tail_, which the next write tops up first; finish
 * mixes in the leftovers and the length.
 */
#include "core/siphash.h"

#include <bit>

namespace pebblenook {

namespace {
inline void sip_round(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
  v0 += v1;
  v1 = std::rotl(v1, 13);
  v1 ^= v0;
  v0 = std::rotl(v0, 32);
  v2 += v3;
  v3 = std::rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = std::rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = std::rotl(v1, 17);
  v1 ^= v2;
  v2 = std::rotl(v2, 32);
}
}  // namespace

SipHasher::SipHasher(int c_rounds, int d_rounds, uint64_t k0, uint64_t k1)
    : c_rounds_(c_rounds),
      d_rounds_(d_rounds),
      v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL) {}

void SipHasher::compress(uint64_t m) {
  v3_ ^= m;
  for (int i = 0; i < c_rounds_; ++i) sip_round(v0_, v1_, v2_, v3_);
  v0_ ^= m;
}

void SipHasher::write(std::string_view bytes) {
  length_ += bytes.size();
  size_t i = 0;
  // Completes a block left open by an earlier write. After 3 bytes, a write of 7 uses 5 here to
  // fill the block and leaves 2 for the last loop.
  while (ntail_ != 0 && i < bytes.size()) {
    tail_ |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[i++])) << (8 * ntail_);
    if (++ntail_ == 8) {
      compress(tail_);
      tail_ = 0;
      ntail_ = 0;
    }
  }
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t m = 0;
    for (int k = 7; k >= 0; --k) m = (m << 8) | static_cast<unsigned char>(bytes[i + k]);
    compress(m);
  }
  // Bytes remain here only when tail_ is empty and fewer than eight are left, so it cannot fill
  // up.
  for (; i < bytes.size(); ++i) tail_ |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * ntail_++);
}

void SipHasher::write_u64(uint64_t value) {
  char buf[8];
  for (int k = 0; k < 8; ++k) buf[k] = static_cast<char>((value >> (8 * k)) & 0xff);
  write(std::string_view(buf, 8));
}

uint64_t SipHasher::finish() const {
  // Works on copies, so the running state is untouched and more bytes can follow.
  uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  // The tail fills at most the low seven bytes, which leaves the top one for the length modulo
  // 256.
  uint64_t b = ((length_ & 0xff) << 56) | tail_;
  v3 ^= b;
  for (int i = 0; i < c_rounds_; ++i) sip_round(v0, v1, v2, v3);
  v0 ^= b;
  v2 ^= 0xff;
  for (int i = 0; i < d_rounds_; ++i) sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

}  // namespace pebblenook
