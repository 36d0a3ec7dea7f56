#include "library/assets.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "colors/decode_budget.h"
#include "colors/image_size.h"
#include "colors/image_type.h"
#include "colors/palette.h"
#include "core/files.h"

namespace pebblenook {

namespace {

std::atomic<bool> pictures_without_colors{false};

// Creates the file only when nothing has the name yet; EEXIST tells the caller to move on.
int write_exclusively(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(path.c_str());
      return err;
    }
    done += static_cast<size_t>(n);
  }
  // The item file that names the picture is synced before the save answers; the picture must be
  // too, or a power cut leaves a saved item with an empty picture.
  int err = ::fsync(fd) != 0 ? errno : 0;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(path.c_str());
    return err;
  }
  sync_parent_folder(path);
  return 0;
}

}  // namespace

Result<std::string> write_new_asset(const std::string& library_folder, std::string_view ext, std::string_view bytes,
                                    const Clock& clock) {
  int64_t ns = clock.now_ns();
  int64_t stamp = ns > 0 ? ns / 100 * 100 : 0;
  for (;;) {
    std::string name = fmt::format("{}.{}", stamp, ext);
    int err = write_exclusively(library_folder + "/assets/" + name, bytes);
    if (err == 0) return name;
    if (err != EEXIST) return make_error(os_error_text(err));
    stamp += 100;
  }
}

bool picture_header_reads(std::string_view bytes, std::string_view ext) {
  // The first bytes only name a format; what follows them must read as its header.
  if (ext == "avif" || ext == "svg") return true;
  auto size = read_image_size(bytes);
  return size && size->width > 0 && size->height > 0;
}

Result<StoredPicture> store_image_asset(const std::string& library_folder, std::string_view bytes,
                                        std::string_view content_type, const Clock& clock) {
  auto ext = sniff_image_ext(bytes, content_type);
  if (!ext) return make_error(fmt::format("not an image ({})", content_type));
  if (!picture_header_reads(bytes, *ext)) return make_error(PICTURE_UNREADABLE);
  auto name = write_new_asset(library_folder, *ext, bytes, clock);
  if (!name) return make_error(name.error());
  std::optional<std::vector<std::string>> colors;
  {
    // A save never waits for other pictures' decodes: while they hold the budget, the picture is
    // stored without its colours and the colours job finds them later.
    const DecodeWithoutWaiting at_once;
    colors = image_palette_unless_busy(bytes);
  }
  if (!colors) pictures_without_colors = true;
  return StoredPicture{std::move(*name), colors ? std::move(*colors) : std::vector<std::string>{}};
}

bool take_pictures_without_colors() { return pictures_without_colors.exchange(false); }

void remove_asset_quietly(const std::string& library_folder, const std::string& name) {
  if (name.empty()) return;
  ::unlink((library_folder + "/assets/" + name).c_str());
}

}  // namespace pebblenook
