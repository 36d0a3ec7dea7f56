#pragma once
// The error texts of the zip archives that backups write and restore reads.
#include <string>

namespace pebblenook {

inline constexpr const char* ZIP_IO_ERROR = "i/o error";
inline constexpr const char* ZIP_INVALID = "invalid Zip archive: ";
inline constexpr const char* ZIP_UNSUPPORTED = "unsupported Zip archive: ";

// The text for a minizip result code: "i/o error" for its input/output failures, else
// "invalid Zip archive: " and what the code means.
std::string zip_error_text(int code);

}  // namespace pebblenook
