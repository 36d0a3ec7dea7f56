#pragma once
// The front end's files, compressed with brotli when the program is built and compiled into it
// (scripts/embed_ui.py writes the table). Answers come decompressed: WebKit does not decode
// Content-Encoding on custom schemes.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pebblenook::platform {

struct EmbeddedFile {
  const char* path;            // URL path, "/index.html", "/assets/..."
  const unsigned char* begin;  // the brotli stream
  const unsigned char* end;
  size_t size;  // decompressed
  const char* content_type;
};

std::span<const EmbeddedFile> embedded_ui_files();
// The 'sha256-...' sources of the page's inline scripts, space-separated ("" when it has none).
const char* embedded_ui_script_hashes();

struct UiFile {
  std::string bytes;
  std::string content_type;
};

// The decompressed file at a URL path ("/" is "/index.html"); nothing for an unknown path or a
// damaged stream.
std::optional<UiFile> find_ui_file(std::string_view path);
// The same lookup over any table (tests give their own).
std::optional<UiFile> find_ui_file(std::span<const EmbeddedFile> files, std::string_view path);

}  // namespace pebblenook::platform
