/*
 * Turns a stored file into its visible text. ocr_file checks the size, reads the bytes and passes
 * them on with the bare file name, which alone decides between picture and PDF. PDF pages arrive
 * as PNG bytes and go through ocr_image like any other picture.
 */
#include "ocr/ocr_file.h"

#include <filesystem>

#include "core/files.h"
#include "ocr/pdf_pages.h"

namespace pebblenook {

bool is_pdf_file_name(std::string_view name) {
  const size_t dot = name.rfind('.');
  // The dot must have something before it, so a file named just ".pdf" counts as a picture.
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view ext = name.substr(dot + 1);
  if (ext.size() != 3) return false;
  for (size_t i = 0; i < 3; ++i)
    if ((ext[i] | 0x20) != "pdf"[i]) return false;
  return true;
}

Result<std::string> ocr_file_bytes(std::string_view name, std::string_view bytes, TextRecognizer& recognizer) {
  if (!is_pdf_file_name(name)) return ocr_image(bytes, recognizer);
  auto pages = pdf_pages(bytes, kOcrMaxPdfPages, kOcrPdfPageWidth);
  if (!pages) return make_error(pages.error());
  std::string text;
  for (const std::string& page : *pages) {
    auto page_text = ocr_image(page, recognizer);
    // One failing page fails the whole file, and the text gathered so far is dropped.
    if (!page_text) return make_error(page_text.error());
    if (page_text->empty()) continue;
    if (!text.empty()) text += "\n\n";
    text += *page_text;
  }
  return text;
}

Result<std::string> ocr_file(const std::string& path, TextRecognizer& recognizer) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  // file_size answers the largest possible number on failure, so without the ec test a missing
  // file would be called too big; the read below reports it instead.
  if (!ec && size > kOcrMaxFileBytes) return make_error("too big to scan");
  auto bytes = read_file_bytes(path);
  if (!bytes) return make_error(bytes.error());
  return ocr_file_bytes(std::filesystem::path(path).filename().string(), *bytes, recognizer);
}

}  // namespace pebblenook
