/*
 * Works out a picture's height divided by its width from the file's header, without decoding the
 * picture. The extension picks the expected format, then the first 64 KB are read and searched for
 * a size. Only if none is found and the file is longer is it read again, up to 64 MB. Every
 * failure ends as 0, not as an error.
 */
#include "library/asset_aspect.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "colors/image_size.h"

namespace pebblenook {

namespace {
// Headers sit at the start; only a JPEG with large metadata segments needs more than this.
constexpr size_t HEAD_BYTES = 64 * 1024;
constexpr size_t MAX_BYTES = 64 * 1024 * 1024;

bool read_up_to(int fd, size_t limit, std::string& out) {
  out.resize(limit);
  size_t got = 0;
  while (got < limit) {
    // Reads at explicit offsets, so a second call on the same descriptor starts at the beginning
    // again.
    ssize_t n = ::pread(fd, out.data() + got, limit - got, static_cast<off_t>(got));
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  return true;
}
}  // namespace

double asset_image_aspect(const std::string& root, const std::string& image_file) {
  if (image_file.empty()) return 0;
  std::filesystem::path path = std::filesystem::path(root) / "assets" / image_file;
  auto format = picture_format_from_extension(path.extension().string().substr(path.has_extension() ? 1 : 0));
  if (!format) return 0;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st {};
  std::string bytes;
  std::optional<ImageSize> size;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && read_up_to(fd, HEAD_BYTES, bytes)) {
    size = read_image_size(bytes);
    if (!size && static_cast<uint64_t>(st.st_size) > bytes.size() && read_up_to(fd, MAX_BYTES, bytes))
      size = read_image_size(bytes);
  }
  ::close(fd);
  // A header of another format than the extension names also gives 0; 800 wide by 600 high gives
  // 0.75.
  if (!size || size->format != *format || size->width == 0 || size->height == 0) return 0;
  return static_cast<double>(size->height) / static_cast<double>(size->width);
}

}  // namespace pebblenook
