/*
 * Unpacks an archive by passing its entries one at a time from a libarchive reader to a libarchive
 * disk writer. Each entry's name and type are checked before it is written, and the first problem
 * ends the run with an error. Entries written before that stay on disk, so the folder holds a
 * whole engine only when the returned Status is good.
 */
#include "llm/engine_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "web/http_client.h"

namespace pebblenook::llm {
namespace {

Status fail(const std::string& why) {
  return make_error(fmt::format("Couldn't unpack the engine: {reason}", fmt::arg("reason", why)));
}

// libarchive may have no text for an error, and building a std::string from a null pointer is
// undefined, hence the fallback.
std::string archive_text(archive* a) {
  const char* s = archive_error_string(a);
  return s ? s : "unknown error";
}

// A write of the unpacking that failed: a full disk reads as its own sentence (the library's words
// go to the log).
Status write_failed(archive* a) {
  if (const char* full = web::disk_full_text(archive_errno(a))) {
    std::fprintf(stderr, "unpacking the engine: %s\n", archive_text(a).c_str());
    return make_error(full);
  }
  return fail(archive_text(a));
}

// Splits the name at each slash and refuses it when a part is exactly "..": "a/../b" fails, while
// "a..b/c" passes.
bool safe_name(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
  if (name.find('\\') != std::string_view::npos) return false;  // a Windows separator hides a ".." part
  size_t start = 0;
  // For "bin/" start reaches 4, the size of the name, where substr is still valid and gives an
  // empty last part, which is allowed.
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    std::string_view part =
        name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part == "..") return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

}  // namespace

Status unpack_engine_archive(const std::filesystem::path& archive_path, const std::filesystem::path& destination) {
  std::unique_ptr<archive, decltype(&archive_read_free)> in(archive_read_new(), &archive_read_free);
  std::unique_ptr<archive, decltype(&archive_write_free)> out(archive_write_disk_new(), &archive_write_free);
  if (!in || !out) return fail("out of memory");
  archive_read_support_format_zip(in.get());
  archive_read_support_format_tar(in.get());
  archive_read_support_filter_gzip(in.get());
  archive_read_support_filter_xz(in.get());
  archive_read_support_filter_zstd(in.get());
  // The names are checked below and then put under `destination`, so they are absolute by the
  // time they are written; libarchive's own checks still refuse ".." and paths through links.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  if (archive_read_open_filename(in.get(), archive_path.c_str(), 65536) != ARCHIVE_OK)
    return fail(archive_text(in.get()));
  for (;;) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    // A warning still leaves a usable entry, so only worse results end the unpack. The writer is
    // held to more: anything but ARCHIVE_OK from it is a failure.
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return fail(archive_text(in.get()));
    const char* raw = archive_entry_pathname(entry);
    std::string name = raw ? raw : "";
    if (!safe_name(name)) return fail("the archive holds the unsafe name \"" + name + "\"");
    auto type = archive_entry_filetype(entry);
    // A hard link in a tar can carry the type of a regular file, so the link fields are checked as
    // well as the type.
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry) || (type != AE_IFREG && type != AE_IFDIR))
      return fail("the archive holds \"" + name + "\", which is not a plain file or folder");
    archive_entry_set_pathname(entry, (destination / name).c_str());
    // Ordinary permissions only: executables stay executable, nothing is set-user-id.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK) return write_failed(out.get());
    if (type == AE_IFREG) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      for (;;) {
        // Each block comes with its own offset, which is handed on to the writer, so data after a
        // hole in a sparse file lands in the right place.
        r = archive_read_data_block(in.get(), &block, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return fail(archive_text(in.get()));
        if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK) return write_failed(out.get());
      }
    }
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) return write_failed(out.get());
  }
  // libarchive puts off some folder attributes until the close, so this last step can fail too and
  // has to be checked before success is reported.
  if (archive_write_close(out.get()) != ARCHIVE_OK) return write_failed(out.get());
  return {};
}

}  // namespace pebblenook::llm
