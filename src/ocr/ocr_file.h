#pragma once
// The text visible in one stored file: a picture, or the first pages of a PDF.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"
#include "ocr/ocr_image.h"

namespace pebblenook {

inline constexpr uint64_t kOcrMaxFileBytes = 104'857'600;  // 100 MiB: larger files are not read
inline constexpr int32_t kOcrMaxPdfPages = 30;
inline constexpr uint32_t kOcrPdfPageWidth = 1'600;

// A file is read as a PDF when its name's extension is "pdf" in any case; anything else is a picture.
bool is_pdf_file_name(std::string_view name);

// The text of one file's bytes: a picture's, or a PDF's first pages' joined by empty lines.
Result<std::string> ocr_file_bytes(std::string_view name, std::string_view bytes, TextRecognizer& recognizer);

// The same for the file at path; "too big to scan" past kOcrMaxFileBytes.
Result<std::string> ocr_file(const std::string& path, TextRecognizer& recognizer);

}  // namespace pebblenook
