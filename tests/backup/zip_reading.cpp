#include "zip_reading.h"

#include <unzip.h>
#include <zip.h>

namespace pebblenook::testing {

std::vector<ZipEntry> read_zip(const std::string& path) {
  std::vector<ZipEntry> entries;
  unzFile zip = unzOpen64(path.c_str());
  if (!zip) return entries;
  for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
    unz_file_info64 info;
    char name[1024];
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    ZipEntry entry;
    entry.name = name;
    entry.method = static_cast<int>(info.compression_method);
    entry.flag = info.flag;
    entry.level_flags = static_cast<int>((info.flag >> 1) & 3);
    entry.version_made_by = info.version;
    entry.external_attributes = info.external_fa;
    entry.dos_date = info.dosDate;
    if (unzOpenCurrentFile(zip) == UNZ_OK) {
      char buf[65536];
      int n;
      while ((n = unzReadCurrentFile(zip, buf, sizeof buf)) > 0) entry.content.append(buf, static_cast<size_t>(n));
      unzCloseCurrentFile(zip);
    }
    entries.push_back(std::move(entry));
  }
  unzClose(zip);
  return entries;
}

std::vector<std::string> zip_names(const std::string& path) {
  std::vector<std::string> names;
  for (auto& entry : read_zip(path)) names.push_back(entry.name);
  return names;
}

void write_zip(const std::string& path, const std::vector<NewZipEntry>& entries) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  for (const auto& entry : entries) {
    zip_fileinfo info{};
    zipOpenNewFileInZip64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0);
    zipWriteInFileInZip(zip, entry.content.data(), static_cast<unsigned>(entry.content.size()));
    zipCloseFileInZip(zip);
  }
  zipClose(zip, nullptr);
}

}  // namespace pebblenook::testing
