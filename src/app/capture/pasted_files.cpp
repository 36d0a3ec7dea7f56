#include "app/capture/pasted_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "colors/image_type.h"
#include "core/base64.h"
#include "core/fd.h"
#include "core/files.h"

namespace pebblenook {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path of a local "file:" URI, or empty.
std::string local_path(std::string_view uri) {
  constexpr std::string_view scheme = "file://";
  if (uri.size() < scheme.size()) return {};
  for (size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(uri[i])) != scheme[i]) return {};
  uri.remove_prefix(scheme.size());
  size_t slash = uri.find('/');
  if (slash == std::string_view::npos) return {};
  std::string_view host = uri.substr(0, slash);
  if (!host.empty() && host != "localhost") return {};
  std::string path;
  for (size_t i = slash; i < uri.size(); ++i) {
    char c = uri[i];
    if (c == '%') {
      if (i + 2 >= uri.size()) return {};
      int hi = hex_value(uri[i + 1]), lo = hex_value(uri[i + 2]);
      if (hi < 0 || lo < 0) return {};
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '?' || c == '#') {
      return {};
    }
    if (c == '\0') return {};
    path += c;
  }
  return path;
}

std::string base_name(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

PastedFile failed(std::string name, std::string type, std::string error) {
  return PastedFile{std::move(name), std::move(type), "", std::move(error)};
}

// Up to `most` bytes from the descriptor's current place; a read error leaves errno set.
bool read_up_to(int fd, size_t most, std::string& out) {
  char buf[65536];
  while (out.size() < most) {
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, most - out.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::vector<std::string> pasted_file_paths(std::string_view list) {
  std::vector<std::string> paths;
  while (!list.empty() && paths.size() < PASTED_FILES_LIMIT) {
    size_t end = list.find('\n');
    std::string_view line = list.substr(0, end);
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\0')) line.remove_suffix(1);
    std::string path = local_path(line);
    if (!path.empty() && path[0] == '/') paths.push_back(std::move(path));
  }
  return paths;
}

std::string pasted_type(std::string_view bytes) {
  if (bytes.substr(0, 5) == "%PDF-") return "application/pdf";
  auto ext = sniff_image_ext(bytes, "");
  if (!ext) return {};
  if (*ext == "jpg") return "image/jpeg";
  if (*ext == "ico") return "image/x-icon";
  return "image/" + *ext;
}

PastedFile read_pasted_file(const std::string& path, uint64_t& budget) {
  std::string name = base_name(path);
  // Without blocking on a pipe or a device named in the list, and never its terminal.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return failed(name, "", os_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return failed(name, "", os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return PastedFile{name, "", "", ""};
  std::string bytes;
  if (!read_up_to(fd.get(), 16, bytes)) return failed(name, "", os_error_text(errno));
  std::string type = pasted_type(bytes);
  if (type.empty()) return PastedFile{name, "", "", ""};
  uint64_t most = std::min(budget, PASTED_BYTES_LIMIT);
  if (static_cast<uint64_t>(st.st_size) > most) return failed(name, type, PASTED_FILE_TOO_LARGE);
  // One byte past the bound tells a file that grew since it was measured.
  if (!read_up_to(fd.get(), static_cast<size_t>(most) + 1, bytes)) return failed(name, type, os_error_text(errno));
  if (bytes.size() > most) return failed(name, type, PASTED_FILE_TOO_LARGE);
  budget -= bytes.size();
  return PastedFile{name, type, std::move(bytes), ""};
}

nlohmann::ordered_json pasted_files_answer(const ClipboardContents& contents) {
  std::vector<PastedFile> files;
  if (!contents.picture.empty()) {
    std::string type = pasted_type(contents.picture);
    if (contents.picture.size() > PASTED_BYTES_LIMIT)
      files.push_back(failed("", type, PASTED_FILE_TOO_LARGE));
    else if (!type.empty() && type != "application/pdf")
      files.push_back(PastedFile{"", type, contents.picture, ""});
  } else {
    uint64_t budget = PASTED_BYTES_LIMIT;
    for (const std::string& path : pasted_file_paths(contents.file_list))
      files.push_back(read_pasted_file(path, budget));
  }
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const PastedFile& f : files) {
    nlohmann::ordered_json entry = {{"name", f.name}, {"type", f.type}};
    if (!f.error.empty())
      entry["error"] = f.error;
    else if (!f.bytes.empty())
      entry["data"] = base64_encode(f.bytes);
    list.push_back(std::move(entry));
  }
  return {{"files", std::move(list)}};
}

}  // namespace pebblenook
