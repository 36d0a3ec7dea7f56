#include "search/vector_kernels.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PEBBLENOOK_X86 1
#endif

namespace pebblenook {
namespace {

// Sixteen 16-bit lanes through GCC's vector extensions: the compiler maps them onto whatever
// the baseline processor has (SSE2 on x86-64), so this path needs no runtime check.
typedef int16_t i16x16 __attribute__((vector_size(32)));
typedef int32_t i32x8 __attribute__((vector_size(32)));

int32_t dot_codes_portable(const int8_t* a, const int8_t* b, size_t n) {
  int32_t total = 0;
  for (size_t i = 0; i < n; i += 32) {
    // Two products of codes in -127..127 add up to at most 32,258: no 16-bit overflow.
    i16x16 lo, hi, blo, bhi;
    for (int k = 0; k < 16; ++k) {
      lo[k] = a[i + 2 * k];
      hi[k] = a[i + 2 * k + 1];
      blo[k] = b[i + 2 * k];
      bhi[k] = b[i + 2 * k + 1];
    }
    i16x16 pairs = lo * blo + hi * bhi;
    for (int k = 0; k < 16; ++k) total += pairs[k];
  }
  return total;
}

#ifdef PEBBLENOOK_X86
__attribute__((target("avx2"))) int32_t dot_codes_avx2(const int8_t* a, const int8_t* b, size_t n) {
  __m256i acc = _mm256_setzero_si256();
  const __m256i ones = _mm256_set1_epi16(1);
  for (size_t i = 0; i < n; i += 32) {
    __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    // maddubs multiplies unsigned by signed bytes: move a's sign onto b. With codes in
    // -127..127 neither |a| nor the moved sign overflows, and a pair sums to at most 32,258.
    __m256i pairs = _mm256_maddubs_epi16(_mm256_abs_epi8(va), _mm256_sign_epi8(vb, va));
    acc = _mm256_add_epi32(acc, _mm256_madd_epi16(pairs, ones));
  }
  __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4e));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xb1));
  return _mm_cvtsi128_si32(sum);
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
  static const bool available = detect_wide();
  return available;
}

CodePath code_path() { return use_wide.load(std::memory_order_relaxed) ? CodePath::Wide : CodePath::Portable; }

void force_code_path(CodePath path) { use_wide = path == CodePath::Wide && wide_path_available(); }

int32_t dot_codes(const int8_t* a, const int8_t* b, size_t n) {
#ifdef PEBBLENOOK_X86
  if (use_wide.load(std::memory_order_relaxed)) return dot_codes_avx2(a, b, n);
#endif
  return dot_codes_portable(a, b, n);
}

// Kept out of line and free of vector attributes: the sum must run element by element in order.
__attribute__((noinline, optimize("fp-contract=off"))) float dot_floats_in_order(const float* a, const float* b,
                                                                                 size_t n) {
  float sum = 0.0f;
  for (size_t i = 0; i < n; ++i) sum += a[i] * b[i];
  return sum;
}

}  // namespace pebblenook
