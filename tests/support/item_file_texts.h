#pragma once
// The item file stability fuzz: for any text the reader accepts, read, write, read must give the
// same record, and writing that record again the same bytes.
#include <cstdint>
#include <string>

namespace pebblenook::testing {

// Empty when the text reads, writes and reads back stably; else the text and both writes, escaped.
std::string item_file_drift(const std::string& text);
// Reads, writes and reads `rounds` generated texts of the seed; a gtest failure per drift (at most 5).
void expect_stable_item_texts(uint64_t seed, long rounds);

}  // namespace pebblenook::testing
