/*
 * Builds the zip error texts from a fixed lead and a detail that zip_error_text picks by code.
 */
#include "backup/zip_errors.h"

#include <unzip.h>
#include <zip.h>

#include <fmt/format.h>

namespace pebblenook {

std::string zip_invalid(std::string_view detail) {
  return fmt::format("invalid Zip archive: {detail}", fmt::arg("detail", detail));
}

std::string zip_unsupported(std::string_view detail) {
  return fmt::format("unsupported Zip archive: {detail}", fmt::arg("detail", detail));
}

// The ZIP_ cases also catch unzip results, since minizip gives both families the same values.
std::string zip_error_text(int code) {
  switch (code) {
    case ZIP_ERRNO: return ZIP_IO_ERROR;
    case ZIP_PARAMERROR: return zip_invalid("bad parameter");
    case ZIP_BADZIPFILE: return zip_invalid("bad zip file");
    case UNZ_CRCERROR: return zip_invalid("Invalid checksum");
    case ZIP_INTERNALERROR: return zip_invalid("internal error");
    // An unlisted code keeps its number, as in "error -100".
    default: return zip_invalid("error " + std::to_string(code));
  }
}

}  // namespace pebblenook
