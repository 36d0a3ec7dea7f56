#pragma once
// The error texts of the zip archives that backups write and restore reads.
#include <string>
#include <string_view>

namespace pebblenook {

inline constexpr const char* ZIP_IO_ERROR = "i/o error";
// "invalid Zip archive: " and "unsupported Zip archive: " followed by what went wrong; the window
// translates the lead and shows the detail as it is.
std::string zip_invalid(std::string_view detail);
std::string zip_unsupported(std::string_view detail);

// The text for a minizip result code: "i/o error" for its input/output failures, else
// "invalid Zip archive: " and what the code means.
std::string zip_error_text(int code);

}  // namespace pebblenook
