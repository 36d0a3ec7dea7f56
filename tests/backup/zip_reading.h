#pragma once
// Reads a test's zip archive back: each entry's name, header fields and content.
#include <cstdint>
#include <string>
#include <vector>

namespace pebblenook::testing {

struct ZipEntry {
  std::string name;
  std::string content;
  int method = -1;
  int level_flags = 0;  // bits 1-2 of the general purpose flag
  unsigned long flag = 0;
  unsigned long version_made_by = 0;
  unsigned long external_attributes = 0;
  unsigned long dos_date = 0;
};

// Every entry in archive order; an empty list when the archive cannot be read.
std::vector<ZipEntry> read_zip(const std::string& path);
std::vector<std::string> zip_names(const std::string& path);

// Writes an archive of stored-or-deflated entries through minizip, for restore tests; each entry is
// a name and its bytes. A zero declared_size leaves the true size in the headers.
struct NewZipEntry {
  std::string name;
  std::string content;
};
void write_zip(const std::string& path, const std::vector<NewZipEntry>& entries);

}  // namespace pebblenook::testing
