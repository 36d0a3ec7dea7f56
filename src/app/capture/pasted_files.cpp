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
#include "library/assets.h"

namespace pebblenook {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The last part of an address or path, as the window names the entry.
std::string last_part(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  const size_t slash = text.find_last_of('/');
  return std::string(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

// The local path a "file:" URI names, or why it names none.
PastedPath local_path(std::string_view uri) {
  PastedPath out;
  out.name = last_part(uri);
  auto refused = [&](const char* why) {
    out.error = why;
    return out;
  };
  constexpr std::string_view scheme = "file://";
  if (uri.size() < scheme.size()) return refused(PASTED_NOT_LOCAL);
  for (size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(uri[i])) != scheme[i]) return refused(PASTED_NOT_LOCAL);
  uri.remove_prefix(scheme.size());
  size_t slash = uri.find('/');
  if (slash == std::string_view::npos) return refused(PASTED_NOT_LOCAL);
  std::string_view host = uri.substr(0, slash);
  if (!host.empty() && host != "localhost") return refused(PASTED_NOT_LOCAL);
  std::string path;
  for (size_t i = slash; i < uri.size(); ++i) {
    char c = uri[i];
    if (c == '%') {
      if (i + 2 >= uri.size()) return refused(PASTED_BAD_ADDRESS);
      int hi = hex_value(uri[i + 1]), lo = hex_value(uri[i + 2]);
      if (hi < 0 || lo < 0) return refused(PASTED_BAD_ADDRESS);
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '?' || c == '#') {
      return refused(PASTED_BAD_ADDRESS);
    }
    if (c == '\0') return refused(PASTED_BAD_ADDRESS);
    path += c;
  }
  out.name = last_part(path);
  out.path = std::move(path);
  return out;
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

// Whether a list names a file at all: one of links only (a copied web address) is no file list.
bool names_files(std::string_view list) {
  for (size_t at = 0; at < list.size();) {
    const size_t end = std::min(list.find('\n', at), list.size());
    const std::string_view line = list.substr(at, end - at);
    if (line.size() >= 5 && std::equal(line.begin(), line.begin() + 5, "file:", [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == b;
        }))
      return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

std::vector<PastedPath> pasted_file_paths(std::string_view list) {
  std::vector<PastedPath> entries;
  for (bool first = true; !list.empty(); first = false) {
    size_t end = list.find('\n');
    std::string_view line = list.substr(0, end);
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\0')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#' || (first && (line == "copy" || line == "cut"))) continue;
    entries.push_back(local_path(line));
  }
  return entries;
}

std::string pasted_type(std::string_view bytes) {
  if (bytes.substr(0, 5) == "%PDF-") return "application/pdf";
  auto ext = sniff_image_ext(bytes, "");
  if (!ext) return {};
  if (*ext == "jpg") return "image/jpeg";
  if (*ext == "ico") return "image/x-icon";
  return "image/" + *ext;
}

namespace {

// A picture is taken once its header reads as the format its first bytes name (a signature
// followed by anything else is no picture), as a save would take it.
bool header_reads(std::string_view bytes, const std::string& type) {
  if (!type.starts_with("image/")) return true;
  auto ext = sniff_image_ext(bytes, "");
  return ext && picture_header_reads(bytes, *ext);
}

}  // namespace

PastedFile read_pasted_file(const std::string& path, uint64_t& budget) {
  std::string name = last_part(path);
  // Looked at before it is opened: a folder, pipe or device named in the list is never opened.
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0) return failed(name, "", os_error_text(errno));
  if (!S_ISREG(named.st_mode)) return failed(name, "", PASTED_NOT_A_FILE);
  // Opened without blocking and never as a terminal, and taken only while it is still the file
  // that was looked at.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return failed(name, "", os_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return failed(name, "", os_error_text(errno));
  if (!S_ISREG(st.st_mode) || st.st_dev != named.st_dev || st.st_ino != named.st_ino)
    return failed(name, "", PASTED_NOT_A_FILE);
  std::string bytes;
  if (!read_up_to(fd.get(), 16, bytes)) return failed(name, "", os_error_text(errno));
  std::string type = pasted_type(bytes);
  if (type.empty()) return failed(name, "", PASTED_NOT_A_PICTURE);
  // A file over the bound on its own, else one the paste's files so far leave no room for.
  auto too_large = [&](uint64_t size) {
    return failed(name, type, size > PASTED_BYTES_LIMIT ? PASTED_FILE_TOO_LARGE : PASTED_TOTAL_TOO_LARGE);
  };
  const uint64_t most = std::min(budget, PASTED_BYTES_LIMIT);
  if (static_cast<uint64_t>(st.st_size) > most) return too_large(static_cast<uint64_t>(st.st_size));
  // One byte past the bound tells a file that grew since it was measured.
  if (!read_up_to(fd.get(), static_cast<size_t>(most) + 1, bytes)) return failed(name, type, os_error_text(errno));
  if (bytes.size() > most) return too_large(bytes.size());
  if (!header_reads(bytes, type)) return failed(name, type, PICTURE_UNREADABLE);
  budget -= bytes.size();
  return PastedFile{name, type, std::move(bytes), ""};
}

nlohmann::ordered_json pasted_files_answer(ClipboardContents contents) {
  std::vector<PastedFile> files;
  if (contents.picture_too_large) {
    files.push_back(failed("", std::move(contents.picture_type), PASTED_FILE_TOO_LARGE));
  } else if (contents.file_list_too_large) {
    files.push_back(failed("", "", PASTED_TOO_MANY));
  } else if (!contents.picture.empty()) {
    std::string type = pasted_type(contents.picture);
    if (contents.picture.size() > PASTED_BYTES_LIMIT)
      files.push_back(failed("", type, PASTED_FILE_TOO_LARGE));
    else if (!type.empty() && !header_reads(contents.picture, type))
      files.push_back(failed("", type, PICTURE_UNREADABLE));
    else if (!type.empty() && type != "application/pdf")
      files.push_back(PastedFile{"", type, std::move(contents.picture), ""});
  } else if (names_files(contents.file_list)) {
    uint64_t budget = PASTED_BYTES_LIMIT;
    size_t read = 0;
    for (PastedPath& entry : pasted_file_paths(contents.file_list)) {
      if (!entry.error.empty()) {
        files.push_back(failed(std::move(entry.name), "", std::move(entry.error)));
      } else if (read == PASTED_FILES_LIMIT) {
        files.push_back(failed(std::move(entry.name), "", PASTED_TOO_MANY));
      } else {
        files.push_back(read_pasted_file(entry.path, budget));
        ++read;
      }
    }
  }
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const PastedFile& f : files) {
    nlohmann::ordered_json entry = {{"name", f.name}, {"type", f.type}};
    if (!f.error.empty())
      entry["error"] = f.error;
    else
      entry["data"] = base64_encode(f.bytes);
    list.push_back(std::move(entry));
  }
  nlohmann::ordered_json answer = {{"files", std::move(list)}};
  if (answer["files"].empty()) {
    if (!contents.file_list.empty()) answer["uri_list"] = std::move(contents.file_list);
    if (!contents.text.empty()) answer["text"] = std::move(contents.text);
  }
  return answer;
}

}  // namespace pebblenook
