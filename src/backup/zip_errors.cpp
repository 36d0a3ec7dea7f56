#include "backup/zip_errors.h"

#include <unzip.h>
#include <zip.h>

namespace pebblenook {

std::string zip_error_text(int code) {
  switch (code) {
    case ZIP_ERRNO: return ZIP_IO_ERROR;
    case ZIP_PARAMERROR: return std::string(ZIP_INVALID) + "bad parameter";
    case ZIP_BADZIPFILE: return std::string(ZIP_INVALID) + "bad zip file";
    case UNZ_CRCERROR: return std::string(ZIP_INVALID) + "Invalid checksum";
    case ZIP_INTERNALERROR: return std::string(ZIP_INVALID) + "internal error";
    default: return std::string(ZIP_INVALID) + "error " + std::to_string(code);
  }
}

}  // namespace pebblenook
