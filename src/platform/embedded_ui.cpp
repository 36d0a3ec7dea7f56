/*
 * Finds a URL path in a table of brotli streams by linear search and unpacks the match anew on
 * each call.
 */
#include "platform/embedded_ui.h"

#include <brotli/decode.h>

namespace pebblenook::platform {

std::optional<UiFile> find_ui_file(std::span<const EmbeddedFile> files, std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  for (const auto& file : files) {
    if (path != file.path) continue;
    UiFile out;
    // The decoder writes into this buffer and cannot grow it: a stream longer than file.size
    // fails, and a shorter one is caught by comparing decoded.
    out.bytes.resize(file.size);
    size_t decoded = file.size;
    auto result = BrotliDecoderDecompress(static_cast<size_t>(file.end - file.begin), file.begin, &decoded,
                                          reinterpret_cast<uint8_t*>(out.bytes.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.size) return std::nullopt;
    out.content_type = file.content_type;
    return out;
  }
  return std::nullopt;
}

std::optional<UiFile> find_ui_file(std::string_view path) { return find_ui_file(embedded_ui_files(), path); }

}  // namespace pebblenook::platform
