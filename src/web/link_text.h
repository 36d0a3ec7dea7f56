#pragma once
// Small text rules of the save pipeline: decoding percent escapes of file names and cutting links.
#include <string>
#include <string_view>

namespace pebblenook {

// Every "%" with two hexadecimal digits becomes its byte, everything else stays; the bytes are
// then read as UTF-8 with U+FFFD for invalid sequences.
std::string percent_decode_lossy(std::string_view text);
// The text before the first "?" or "#".
std::string_view cut_at_query(std::string_view text);
// The text with every trailing repetition of suffix removed.
std::string_view trim_suffix_repeatedly(std::string_view text, std::string_view suffix);

}  // namespace pebblenook
