/*
 * Looks for a render node and, finding none, sets the defaults for painting without a GPU.
 */
#include "platform/painting.h"

#include <cstdlib>
#include <filesystem>

namespace pebblenook::platform {

bool has_render_node(const std::string& dri_folder) {
  std::error_code ec;
  // A missing or unreadable folder sets ec, which ends the loop and counts as no render node.
  for (std::filesystem::directory_iterator it(dri_folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() > 7 && name.compare(0, 7, "renderD") == 0) return true;
  }
  return false;
}

void paint_on_cpu_without_gpu(const std::string& dri_folder) {
  if (has_render_node(dri_folder)) return;
  ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
  ::setenv("LP_NUM_THREADS", kSoftwareGlThreads, 0);
}

}  // namespace pebblenook::platform
