#pragma once
// A library in a temporary folder, with item files written straight to items/ (as another editor
// or a sync client would), for tests of everything that reads the index.
#include <cstdint>
#include <filesystem>
#include <string>

#include "library/library.h"
#include "support/temp_dir.h"

namespace pebblenook::testing {

struct TestLibrary {
  TempDir dir;
  std::string root() const { return (dir / "library").string(); }
  std::string data() const { return (dir / "data").string(); }
  std::filesystem::path items() const { return dir / "library" / "items"; }

  // open_library of root() with data() as the data folder; aborts the test on failure.
  Library open() const;
};

// Writes items/<id>.md with the given front-matter lines (each without its line feed, "kind" and
// "created" added when missing) and body.
void write_item(const std::filesystem::path& items, const std::string& id, const std::string& front_matter,
                const std::string& body = "");
// Sets the file's modification time (ms since 1970), so stamps can be kept or changed at will.
void set_mtime_ms(const std::filesystem::path& path, int64_t ms);

}  // namespace pebblenook::testing
