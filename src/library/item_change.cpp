#include "library/item_change.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "library/index_sync.h"
#include "markdown/stamped_read.h"

namespace pebblenook {

Result<std::optional<PreparedItemChange>> PreparedItemChange::prepare(const std::string& root, std::string_view id,
                                                                      const std::function<bool(ItemFile&)>& change) {
  auto path = item_file_path(root, id);
  if (!path) return make_error(path.error());
  // A link in items/ is written through to its target (never out of the library), as the
  // rewrites under the lock do.
  auto target = replacement_target(*path);
  if (!target) return make_error(target.error());
  if (*target != *path && link_leads_out_of_library(root, *target, *path)) return make_error(LINK_LEADS_OUT);
  auto read = read_stamped_item_text(root, *path);
  if (!read) return make_error(read.error());
  ItemFile item = parse_item_markdown(read->text, read->stamp.mtime);
  if (!change(item)) return std::optional<PreparedItemChange>{};

  PreparedItemChange prepared;
  prepared.root_ = root;
  prepared.id_ = std::string(id);
  prepared.target_ = *target;
  prepared.read_version_ = read->version;
  struct stat old {};
  if (::stat(target->c_str(), &old) != 0) return make_error(os_error_text(errno));
  const std::string folder = std::filesystem::path(*target).parent_path().string();
  prepared.text_ = render_item_markdown(item);
  auto temp = write_synced_temporary_in(folder, prepared.text_);
  if (!temp) return make_error(temp.error());
  prepared.temp_ = *temp;
  // Until it is published, the start's clean-up of crash leftovers passes it by.
  prepared.claim_.emplace(prepared.temp_);
  (void)::chmod(prepared.temp_.c_str(), old.st_mode & 07777);  // a file system without modes keeps its own
  // The stamp of the bytes written, which the move keeps: the index row is made of this text.
  auto stamp = file_stamp(prepared.temp_);
  if (!stamp) return make_error(stamp.error());
  prepared.temp_stamp_ = *stamp;
  return std::optional<PreparedItemChange>(std::move(prepared));
}

PreparedItemChange::PreparedItemChange(PreparedItemChange&& other) noexcept
    : root_(std::move(other.root_)),
      id_(std::move(other.id_)),
      target_(std::move(other.target_)),
      read_version_(other.read_version_),
      text_(std::move(other.text_)),
      temp_stamp_(other.temp_stamp_),
      temp_(std::exchange(other.temp_, {})),
      claim_(std::move(other.claim_)),
      published_(other.published_) {
  other.claim_.reset();
}

PreparedItemChange::~PreparedItemChange() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

Status PreparedItemChange::publish(Library& library) {
  if (temp_.empty()) return make_error("the item's change was published already");
  if (!same_path(library.root, root_)) return make_error("the item's change was prepared for another library");
  // Moved over the file only while it is the version read, judged at the move itself: a file
  // another program saved meanwhile keeps its text, and the job makes its change on that text at its
  // next run. The temporary file is taken away whatever the answer.
  auto landed = replace_if_unchanged(std::exchange(temp_, {}), target_, read_version_);
  claim_.reset();
  if (!landed) return make_error(landed.error());
  if (!*landed) return make_error(ITEM_CHANGED_MEANWHILE);
  published_ = true;
  return index_item(library, id_, parse_item_markdown(text_, temp_stamp_.mtime), temp_stamp_);
}

void PreparedItemChange::sync() const {
  if (published_) sync_parent_folder(target_);
}

}  // namespace pebblenook
