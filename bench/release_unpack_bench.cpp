// What unpacking a release package of many small files costs: a tar of N files written into a
// fresh folder by the updater's unpack, which syncs the tree once at the end.
// pebblenook-bench release-unpack [--entries N] [--dir FOLDER]
#include <archive.h>
#include <archive_entry.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench.h"
#include "update/release_archive.h"

namespace pebblenook::bench {
namespace {

// Writes a gzip-compressed tar of regular files of 1 KiB each, one entry at a time, so the archive
// never has to be held whole in memory.
bool write_tar(const std::string& path, long long entries) {
  archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  archive_write_add_filter_gzip(a);
  if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) return false;
  const std::string contents(1024, 'x');
  for (long long i = 0; i < entries; ++i) {
    archive_entry* entry = archive_entry_new();
    // Spreads the files over 100 folders by the last two digits of the index: entry 1234 becomes
    // files/34/file-1234.
    const std::string name = "files/" + std::to_string(i % 100) + "/file-" + std::to_string(i);
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    // The size goes into the tar header, so it has to be set before the header is written, and the
    // data that follows must match it.
    archive_entry_set_size(entry, static_cast<la_int64_t>(contents.size()));
    archive_write_header(a, entry);
    archive_write_data(a, contents.data(), contents.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return true;
}

int run(const std::vector<std::string>& args) {
  const long long entries = option_int(args, "--entries", 100'000);
  std::string dir = std::filesystem::temp_directory_path() / "pebblenook-unpack-bench";
  // With --dir given more than once the last one wins, whereas option_int takes the first match.
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--dir") dir = args[i + 1];
  // The folder is emptied before the run and deleted after it, so --dir must name one that holds
  // nothing to keep.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/out");
  const std::string package = dir + "/package.tar.gz";
  if (!write_tar(package, entries)) return 1;
  // The clock starts once the package is complete, so generating it is left out of the figure.
  const auto start = std::chrono::steady_clock::now();
  auto unpacked = unpack_release_file(package, dir + "/out");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("{\"bench\":\"release-unpack\",\"entries\":%lld,\"outcome\":\"%s\",\"seconds\":%.2f}\n", entries,
              unpacked ? "ok" : unpacked.error().c_str(), seconds);
  std::filesystem::remove_all(dir);
  return 0;
}

Registration registration("release-unpack", run);

}  // namespace
}  // namespace pebblenook::bench
