#pragma once
// The dot products the in-memory vector index runs: a query's 8-bit codes against a row's 6-bit
// codes (the coarse pass over every row) and floats against floats in index order (the exact
// score).
#include <cstddef>
#include <cstdint>

namespace pebblenook {

// A row's codes, each in -31..31, are packed 128 to 96 bytes as u = code + 31 (0..62): the low
// four bits of u in two 32-byte planes (byte j holds codes j and j + 32, then j + 64 and j + 96,
// low nibble first), the high two bits in a third (byte j holds those of codes j, j + 32, j + 64
// and j + 96, from the lowest bits up). n is a multiple of 128 throughout.
constexpr size_t CODE_BLOCK = 128;
constexpr size_t packed_code_bytes(size_t n) { return n / 4 * 3; }
void pack_codes(const int8_t* codes, size_t n, uint8_t* packed);
void unpack_codes(const uint8_t* packed, size_t n, int8_t* codes);

// For each of `count` rows packed back to back (packed_code_bytes(n) bytes each), the sum of
// query[i] * code[i] over its n codes, the query's in -127..127. Exact: the sums are the same
// integers on every path.
void dot_codes(const int8_t* query, const uint8_t* rows, size_t n, size_t count, int32_t* sums);

// The score of a stored vector as the search defines it: the products summed in 32-bit floating
// point in index order from zero, never reordered or fused.
float dot_floats_in_order(const float* a, const float* b, size_t n);

// Which path dot_codes takes: the wide one when the processor has it (AVX2), else the portable
// one. Tests switch to the portable path to show both give the same sums.
enum class CodePath { Wide, Portable };
CodePath code_path();
bool wide_path_available();
void force_code_path(CodePath path);  // Wide only takes effect when available

}  // namespace pebblenook
