/*
 * Packs small signed codes six bits apiece and computes integer dot products of an int8 query
 * against many packed rows, plus a plain float dot product. pack_codes sets the layout that
 * unpack_codes and both dot product loops rely on, so a change to it must reach all of them.
 * dot_codes picks the AVX2 or the portable loop from one process-wide flag, set from the CPU at
 * startup and changeable through force_code_path. Both loops sum over the stored unsigned values,
 * and the shift is taken off once per row.
 */
#include "search/vector_kernels.h"

#include <algorithm>
#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PEBBLENOOK_X86 1
#endif

namespace pebblenook {
namespace {

constexpr int CODE_OFFSET = 31;  // a code c is stored as u = c + 31

// u of code k (0..127) of a block.
inline int unpacked(const uint8_t* block, size_t k) {
  // Bytes 0..31 hold the low four bits of quarters 0 and 1, bytes 32..63 those of quarters 2 and
  // 3, and bytes 64..95 the top two bits of all four. Code 70 has j = 6 and quarter = 2: its low
  // bits are the lower half of byte 38, its top bits are bits 4 and 5 of byte 70.
  const size_t j = k % 32, quarter = k / 32;
  const int low = (block[(quarter / 2) * 32 + j] >> (4 * (quarter % 2))) & 0x0f;
  const int high = (block[64 + j] >> (2 * quarter)) & 0x03;
  return low | high << 4;
}

int32_t query_sum(const int8_t* query, size_t n) {
  int32_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum += query[i];
  return sum;
}

// Sum of query[i] * u[i] over one row.
int32_t dot_offset_codes_portable(const int8_t* query, const uint8_t* packed, size_t n) {
  // Each stored value times a query value is at most 62 * 127 = 7,874 in size, so 32 bits suffice
  // up to about 272,000 dimensions.
  int32_t total = 0;
  for (size_t b = 0; b < n; b += CODE_BLOCK) {
    const uint8_t* block = packed + packed_code_bytes(b);
    const int8_t* q = query + b;
    for (size_t j = 0; j < 32; ++j) {
      const int low0 = block[j] & 0x0f, low1 = block[j] >> 4;
      const int low2 = block[32 + j] & 0x0f, low3 = block[32 + j] >> 4;
      const int high = block[64 + j];
      total += q[j] * (low0 | (high & 0x03) << 4) + q[32 + j] * (low1 | (high & 0x0c) << 2) +
               q[64 + j] * (low2 | (high & 0x30)) + q[96 + j] * (low3 | (high & 0xc0) >> 2);
    }
  }
  return total;
}

#ifdef PEBBLENOOK_X86
// Runs AVX2 instructions whatever the build flags, so it may be reached only after the CPU check
// behind use_wide. Each step loads 128 query values, so n must be a whole number of blocks and the
// query padded to match.
__attribute__((target("avx2"))) inline int32_t dot_offset_codes_avx2(const int8_t* query, const uint8_t* packed,
                                                                     size_t n) {
  __m256i acc = _mm256_setzero_si256();
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i low_mask = _mm256_set1_epi8(0x0f), high_mask = _mm256_set1_epi8(0x30);
  for (size_t b = 0; b < n; b += CODE_BLOCK) {
    const uint8_t* block = packed + packed_code_bytes(b);
    const __m256i n0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
    const __m256i n1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
    const __m256i h = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 64));
    // The 16-bit shifts carry bits across bytes; the masks keep only each byte's own.
    const __m256i u0 =
        _mm256_or_si256(_mm256_and_si256(n0, low_mask), _mm256_and_si256(_mm256_slli_epi16(h, 4), high_mask));
    const __m256i u1 = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(n0, 4), low_mask),
                                       _mm256_and_si256(_mm256_slli_epi16(h, 2), high_mask));
    const __m256i u2 = _mm256_or_si256(_mm256_and_si256(n1, low_mask), _mm256_and_si256(h, high_mask));
    const __m256i u3 = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(n1, 4), low_mask),
                                       _mm256_and_si256(_mm256_srli_epi16(h, 2), high_mask));
    const int8_t* q = query + b;
    const __m256i q0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
    const __m256i q1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32));
    const __m256i q2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 64));
    const __m256i q3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 96));
    // maddubs multiplies unsigned u (0..62) by the signed query (-127..127): a pair sums to at
    // most 15,748, two pairs to 31,496, still within 16 bits.
    const __m256i p01 = _mm256_add_epi16(_mm256_maddubs_epi16(u0, q0), _mm256_maddubs_epi16(u1, q1));
    const __m256i p23 = _mm256_add_epi16(_mm256_maddubs_epi16(u2, q2), _mm256_maddubs_epi16(u3, q3));
    // Multiplying by ones adds neighbouring 16-bit sums into 32-bit lanes. p01 and p23 must be
    // widened separately, since together they could reach 62,992 and overflow 16 bits.
    acc = _mm256_add_epi32(acc, _mm256_madd_epi16(p01, ones));
    acc = _mm256_add_epi32(acc, _mm256_madd_epi16(p23, ones));
  }
  __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  // Swaps the 64-bit halves, then the neighbouring 32-bit lanes, so the lowest lane ends up with
  // the total.
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4e));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xb1));
  return _mm_cvtsi128_si32(sum);
}

__attribute__((target("avx2"))) void dot_codes_avx2(const int8_t* query, const uint8_t* rows, size_t n, size_t count,
                                                    int32_t offset, int32_t* sums) {
  const size_t row_bytes = packed_code_bytes(n);
  for (size_t r = 0; r < count; ++r) sums[r] = dot_offset_codes_avx2(query, rows + r * row_bytes, n) - offset;
}
#endif

bool detect_wide() {
#ifdef PEBBLENOOK_X86
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

std::atomic<bool> use_wide{detect_wide()};

}  // namespace

bool wide_path_available() {
  // Kept apart from use_wide, so forcing the portable path does not change this answer.
  static const bool available = detect_wide();
  return available;
}

// Relaxed order is enough: the flag guards no other data, and both paths give the same sums.
CodePath code_path() { return use_wide.load(std::memory_order_relaxed) ? CodePath::Wide : CodePath::Portable; }

// Asking for Wide on a CPU without AVX2 selects the portable path.
void force_code_path(CodePath path) { use_wide = path == CodePath::Wide && wide_path_available(); }

void pack_codes(const int8_t* codes, size_t n, uint8_t* packed) {
  for (size_t b = 0; b < n; b += CODE_BLOCK) {
    uint8_t* block = packed + packed_code_bytes(b);
    // The codes are ORed in below, so old bits must be cleared first.
    std::fill(block, block + packed_code_bytes(CODE_BLOCK), 0);
    for (size_t k = 0; k < CODE_BLOCK; ++k) {
      // Codes must lie in -31..32 to fit six bits; a larger one would spill into the next
      // quarter's top bits. Code -5 becomes 26, stored as low part 10 and high part 1.
      const auto u = static_cast<uint8_t>(codes[b + k] + CODE_OFFSET);
      const size_t j = k % 32, quarter = k / 32;
      block[(quarter / 2) * 32 + j] |= static_cast<uint8_t>((u & 0x0f) << (4 * (quarter % 2)));
      block[64 + j] |= static_cast<uint8_t>((u >> 4) << (2 * quarter));
    }
  }
}

// Writes whole blocks, so codes needs room for n rounded up to a full block.
void unpack_codes(const uint8_t* packed, size_t n, int8_t* codes) {
  for (size_t b = 0; b < n; b += CODE_BLOCK)
    for (size_t k = 0; k < CODE_BLOCK; ++k)
      codes[b + k] = static_cast<int8_t>(unpacked(packed + packed_code_bytes(b), k) - CODE_OFFSET);
}

// For codes 3 and -2 with query 10 and 4, the stored 34 and 29 give 456; taking off 31 * 14 = 434
// leaves 22, which is 30 - 8.
void dot_codes(const int8_t* query, const uint8_t* rows, size_t n, size_t count, int32_t* sums) {
  // The stored u are the codes plus the offset: the query's sum times the offset comes off.
  const int32_t offset = CODE_OFFSET * query_sum(query, n);
#ifdef PEBBLENOOK_X86
  if (use_wide.load(std::memory_order_relaxed)) return dot_codes_avx2(query, rows, n, count, offset, sums);
#endif
  const size_t row_bytes = packed_code_bytes(n);
  for (size_t r = 0; r < count; ++r) sums[r] = dot_offset_codes_portable(query, rows + r * row_bytes, n) - offset;
}

// Kept out of line and free of vector attributes: the sum must run element by element in order.
__attribute__((noinline, optimize("fp-contract=off"))) float dot_floats_in_order(const float* a, const float* b,
                                                                                 size_t n) {
  // Float addition depends on order: 1e8, -1e8, 1 sums to 1 from left to right, but to 0 if the
  // last two are added first. Fusing the multiply and add would also drop a rounding and could
  // change the last bits of a score.
  float sum = 0.0f;
  for (size_t i = 0; i < n; ++i) sum += a[i] * b[i];
  return sum;
}

}  // namespace pebblenook
