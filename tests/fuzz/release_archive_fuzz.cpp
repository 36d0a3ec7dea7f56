// Downloaded archives unpacked into an empty folder, the same bytes as a release package (tar,
// compressed or not, or zip) and as the engine archive: whatever they hold, only folders and plain
// files appear, all inside that folder.
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "fuzz/fuzz_target.h"
#include "llm/engine_archive.h"
#include "update/release_archive.h"

namespace pebblenook::fuzz {
namespace {

namespace fs = std::filesystem;

// Packs small archives in memory as seeds, then unpacks each input twice inside one scratch
// folder, as a release into "install" and as an engine archive into "engine". The results of both
// calls are ignored, because the rules must hold for whatever a refused archive left behind too.
// The checks look for stray names beside the two folders and then walk through each of them. For a
// link entry, contents holds its target.
struct Entry {
  std::string name;
  std::string contents;
  mode_t type = AE_IFREG;
};

std::string pack(const std::vector<Entry>& entries, bool zip, bool gzip) {
  archive* a = archive_write_new();
  if (zip)
    archive_write_set_format_zip(a);
  else
    archive_write_set_format_pax_restricted(a);
  if (gzip) archive_write_add_filter_gzip(a);
  // The archive is written into this fixed 64 KiB buffer, which the few short seed entries don't
  // come near to filling.
  std::string out(1 << 16, '\0');
  size_t used = 0;
  archive_write_open_memory(a, out.data(), out.size(), &used);
  for (const Entry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, e.type == AE_IFDIR ? 0755 : 0644);
    if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.contents.c_str());
    // Only a plain file is followed by data, so folders and links declare a size of 0.
    archive_entry_set_size(entry, e.type == AE_IFREG ? static_cast<la_int64_t>(e.contents.size()) : 0);
    archive_write_header(a, entry);
    if (e.type == AE_IFREG) archive_write_data(a, e.contents.data(), e.contents.size());
    archive_entry_free(entry);
  }
  // Closing writes out what is still held back, such as the end of the archive and the gzip
  // trailer, so "used" is final only after it.
  archive_write_close(a);
  archive_write_free(a);
  out.resize(used);
  return out;
}

// On tmpfs, where the syncs of the unpacking cost nothing.
const fs::path& scratch() {
  // The process number in the name keeps fuzzers that run at the same time out of each other's
  // folders.
  static const fs::path path = [] {
    fs::path p = fs::path("/dev/shm") / ("pebblenook-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(p);
    std::atexit([] { fs::remove_all(scratch()); });
    return p;
  }();
  return path;
}

}  // namespace

std::vector<std::string> seeds() {
  const std::vector<Entry> tree = {{"./", "", AE_IFDIR},
                                   {"bin/", "", AE_IFDIR},
                                   {"bin/pebblenook", "#!/bin/sh\necho new program\n"},
                                   {"share/extension/manifest.json", "{\"name\":\"x\"}"}};
  // Three ways out of the folder: a parent path, an absolute path and a link to a file elsewhere.
  const std::vector<Entry> unsafe = {{"../outside", "x"}, {"/abs", "y"}, {"link", "/etc/passwd", AE_IFLNK}};
  return {pack(tree, false, true), pack(tree, false, false), pack(tree, true, false), pack(unsafe, false, false)};
}

}  // namespace pebblenook::fuzz

namespace pebblenook::fuzz {
namespace {

void require_only_plain_entries(const fs::path& folder) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // lstat looks at the entry itself. With stat, a link to a plain file would pass as a plain
    // file.
    struct stat st {};
    require(::lstat(it->path().c_str(), &st) == 0, "every entry can be looked at");
    require(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode), "only folders and plain files");
    require((st.st_mode & (S_ISUID | S_ISGID | S_ISVTX)) == 0, "no set-id or sticky bits");
  }
}

}  // namespace
}  // namespace pebblenook::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  using namespace pebblenook;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const fs::path& scratch = fuzz::scratch();
  const fs::path install = scratch / "install", engine = scratch / "engine", archive = scratch / "engine.archive";
  // Both folders start empty for each input, so a failure depends on that input alone and can be
  // replayed from it.
  fs::remove_all(install);
  fs::remove_all(engine);
  fs::create_directory(install);
  fs::create_directory(engine);
  (void)unpack_release_archive(bytes, install.string());
  {
    // The engine unpacker takes a path, so the bytes go through a file, closed first so that they
    // have all left the stdio buffer.
    std::FILE* f = std::fopen(archive.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  (void)llm::unpack_engine_archive(archive, engine);
  // An entry that climbs one level shows up here: "../outside" unpacked from "install" would land
  // in the scratch folder under a fourth name.
  for (const auto& entry : fs::directory_iterator(scratch))
    fuzz::require(entry.path() == install || entry.path() == engine || entry.path() == archive,
                  "nothing is written beside the folders");
  fuzz::require_only_plain_entries(install);
  fuzz::require_only_plain_entries(engine);
  return 0;
}
