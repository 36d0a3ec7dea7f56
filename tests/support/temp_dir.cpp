/*
 * Gives a test a scratch folder that lasts as long as its TempDir object, and moves whole files in
 * and out of strings as raw bytes.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace pebblenook::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pebblenook-test-XXXXXX").string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy.
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // With an error_code a failed removal does not throw out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace pebblenook::testing
