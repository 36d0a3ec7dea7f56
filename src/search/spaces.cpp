/*
 * Turns the list of spaces into JSON and back, and loads and saves it as one file in the library
 * folder. Loading passes the bytes through a byte-order-mark check, the strict parser and
 * deserialize_spaces, and a failure at any step gives an error rather than a partial list. Saving
 * goes the other way: spaces_json builds the value, render_spaces_file makes the text and
 * write_file_replacing receives it. Nothing is cached between calls, so each load reads the file
 * again.
 */
#include "search/spaces.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "core/json_errors.h"
#include "core/strict_json.h"
#include "markdown/item_file.h"

namespace pebblenook {
namespace {

using nlohmann::json;

constexpr const char* FILE_NAME = "spaces.json";

// Accepts an object with named fields or an array in the fixed order id, name, filter, manual. In
// both forms id and name are required, and the other two keep their defaults when absent.
Result<Space> read_space(const json& v) {
  Space s;
  auto text = [](const json& j, std::string& out) -> Status {
    if (!j.is_string()) return make_error(invalid_type(j, "a string"));
    out = j.get<std::string>();
    return {};
  };
  auto flag = [](const json& j, bool& out) -> Status {
    if (!j.is_boolean()) return make_error(invalid_type(j, "a boolean"));
    out = j.get<bool>();
    return {};
  };
  auto filter = [](const json& j, Filter& out) -> Status {
    auto f = deserialize_filter(j);
    if (!f) return make_error(f.error());
    out = std::move(*f);
    return {};
  };
  if (v.is_object()) {
    auto id = v.find("id");
    if (id == v.end()) return make_error("missing field `id`");
    if (auto r = text(*id, s.id); !r) return Error{r.error()};
    auto name = v.find("name");
    if (name == v.end()) return make_error("missing field `name`");
    if (auto r = text(*name, s.name); !r) return Error{r.error()};
    if (auto f = v.find("filter"); f != v.end())
      if (auto r = filter(*f, s.filter); !r) return Error{r.error()};
    // A missing key leaves manual false, but a key holding null is an error, since flag takes only
    // booleans.
    if (auto m = v.find("manual"); m != v.end())
      if (auto r = flag(*m, s.manual); !r) return Error{r.error()};
    return s;
  }
  if (v.is_array()) {
    if (v.size() < 2)
      return make_error(fmt::format("invalid length {}, expected struct Space with 4 elements", v.size()));
    if (v.size() > 4) return make_error(fmt::format("invalid length {}, expected fewer elements in array", v.size()));
    if (auto r = text(v[0], s.id); !r) return Error{r.error()};
    if (auto r = text(v[1], s.name); !r) return Error{r.error()};
    // The size decides which optional fields are read: with three elements the filter is taken and
    // manual stays false.
    if (v.size() > 2)
      if (auto r = filter(v[2], s.filter); !r) return Error{r.error()};
    if (v.size() > 3)
      if (auto r = flag(v[3], s.manual); !r) return Error{r.error()};
    return s;
  }
  return make_error(invalid_type(v, "struct Space"));
}

std::string os_error_text(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

}  // namespace

Result<std::vector<Space>> deserialize_spaces(const json& value) {
  if (!value.is_array()) return make_error(invalid_type(value, "a sequence"));
  std::vector<Space> out;
  out.reserve(value.size());
  for (const auto& member : value) {
    // One bad member fails the whole list, so a caller can't save back a list that silently lost a
    // space.
    auto s = read_space(member);
    if (!s) return Error{s.error()};
    out.push_back(std::move(*s));
  }
  return out;
}

// The ordered JSON type keeps keys as inserted; the plain one would sort them and put filter
// before id.
nlohmann::ordered_json spaces_json(const std::vector<Space>& spaces) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& s : spaces) {
    nlohmann::ordered_json j;
    j["id"] = s.id;
    j["name"] = s.name;
    j["filter"] = filter_json(s.filter);
    j["manual"] = s.manual;
    list.push_back(std::move(j));
  }
  return list;
}

std::string render_spaces_file(const std::vector<Space>& spaces) {
  // With the replace handler, invalid UTF-8 in a name becomes U+FFFD; the default handler would
  // throw.
  return spaces_json(spaces).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<std::vector<Space>> load_spaces(const std::string& library_root) {
  std::string path = (std::filesystem::path(library_root) / FILE_NAME).string();
  std::string bytes;
  auto unreadable = [](int err) {
    return make_error(fmt::format("{} couldn't be read ({}); try again in a moment", FILE_NAME, os_error_text(err)));
  };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::vector<Space>{};
    return unreadable(errno);
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal interrupted the read before any bytes arrived, so it is simply tried again.
      if (errno == EINTR) continue;
      // Taken before close, which may overwrite errno.
      int err = errno;
      ::close(fd);
      return unreadable(err);
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  auto left_as_is = [](const std::string& detail) {
    return make_error(fmt::format("{} couldn't be read ({}); it was left as is", FILE_NAME, detail));
  };
  // The JSON reader would skip a byte-order mark; the file format has none.
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) return left_as_is("expected value at line 1 column 1");
  auto doc = parse_json_strict(bytes);
  if (!doc) return left_as_is(doc.error());
  auto spaces = deserialize_spaces(*doc);
  if (!spaces) return left_as_is(spaces.error());
  return spaces;
}

// Writes the full list, so callers must pass every space and not just the changed ones.
Status save_spaces(const std::string& library_root, const std::vector<Space>& spaces) {
  return write_file_replacing((std::filesystem::path(library_root) / FILE_NAME).string(), render_spaces_file(spaces));
}

}  // namespace pebblenook
