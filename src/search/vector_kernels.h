#pragma once
// The dot products the in-memory vector index runs: 8-bit codes against 8-bit codes (the coarse
// pass over every row) and floats against floats in index order (the exact score).
#include <cstddef>
#include <cstdint>

namespace pebblenook {

// Sum of a[i] * b[i] over n codes, each in -127..127. Exact: the result is the same integer on
// every path. n is a multiple of 32 and both arrays are padded with zeros to it.
int32_t dot_codes(const int8_t* a, const int8_t* b, size_t n);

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
