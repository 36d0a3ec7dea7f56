#pragma once
// The word count of a body: maximal runs of characters that are not Unicode White_Space.
#include <cstdint>
#include <string_view>

namespace pebblenook::text {

int64_t count_words(std::string_view body);

}  // namespace pebblenook::text
