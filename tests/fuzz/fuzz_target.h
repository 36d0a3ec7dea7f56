#pragma once
// A fuzz target: one entry that takes any bytes (the libFuzzer interface, so the same file builds
// into a libFuzzer binary with clang) and the seeds its mutations start from.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace pebblenook::fuzz {

std::vector<std::string> seeds();

// Stops the run when a property every input must keep does not hold.
void require(bool holds, const char* what);

}  // namespace pebblenook::fuzz
