/*
 * Opens a library below the test's temporary folder and writes item files and their timestamps
 * directly to disk, bypassing the Library object. Failures of opening and of setting times are
 * thrown, which ends the running test.
 */
#include "support/library_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <stdexcept>

namespace pebblenook::testing {

Library TestLibrary::open() const {
  auto lib = open_library(root(), data());
  if (!lib) throw std::runtime_error("open_library failed: " + lib.error());
  return std::move(*lib);
}

void write_item(const std::filesystem::path& items, const std::string& id, const std::string& front_matter,
                const std::string& body) {
  std::string text = "---\n";
  // A plain substring search: "kind:" anywhere in the lines suppresses the default.
  if (front_matter.find("kind:") == std::string::npos) text += "kind: note\n";
  text += front_matter;
  if (!front_matter.empty() && front_matter.back() != '\n') text += "\n";
  if (front_matter.find("created:") == std::string::npos) text += "created: 2024-05-01T10:00:00Z\n";
  text += "---\n";
  if (!body.empty()) text += body + "\n";
  write_file(items / (id + ".md"), text);
}

void set_mtime_ms(const std::filesystem::path& path, int64_t ms) {
  timespec times[2];
  // Sets access and modification time alike; 1500 ms becomes 1 s and 500000000 ns.
  times[0].tv_sec = times[1].tv_sec = ms / 1000;
  times[0].tv_nsec = times[1].tv_nsec = (ms % 1000) * 1000000;
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("utimensat failed");
}

}  // namespace pebblenook::testing
