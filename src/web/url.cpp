// The URL Standard's basic parser (without the state overrides of the URL setters, which we
// never need) and the URL serialiser.
#include "web/url.h"

#include <cstddef>

#include "text/unicode.h"
#include "web/url_internal.h"

namespace pebblenook::web {
namespace {

using detail::append_encoded;
using detail::EncodeSet;

// Turns URL text into a Url with a state machine over code points, and joins a Url back into text.
// parse_url builds a Parser whose run() feeds one code point at a time to step(), which switches
// states, gathers text in buffer_ and stores finished parts in url_. States reread input by moving
// p_ back, so position, state and buffer must change together. Hosts go through detail::parse_host
// and escaping through detail::append_encoded, so the Url methods at the end join the parts
// without escaping again. kEof lies above U+10FFFF, the last code point, so it can stand for the
// end of the input.
constexpr char32_t kEof = 0xFFFFFFFF;

std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// The schemes whose URLs need a host (except "file"), treat "\" as "/" and get at least one path
// segment. "file" belongs here although default_port has no entry for it.
bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
char32_t ascii_lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) { return is_windows_drive_letter(s) && s[1] == ':'; }

// Whether the code points from `from` on start with a drive letter such as "C:" or "C|" that is
// followed by nothing or by a path, query or fragment delimiter.
bool starts_with_windows_drive_letter(const std::u32string& s, size_t from) {
  // Guards the two reads below; fewer than two code points cannot hold a drive letter.
  if (from + 2 > s.size()) return false;
  if (!is_ascii_alpha(s[from]) || (s[from + 1] != ':' && s[from + 1] != '|')) return false;
  if (from + 2 == s.size()) return true;
  char32_t c = s[from + 2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(static_cast<unsigned char>(a[i])) != ascii_lower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}
// The path buffer keeps "%" escapes as written, so a dot may arrive as "%2e" or "%2E" and has to
// count as a dot here too.
bool is_single_dot(std::string_view s) { return s == "." || ascii_iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") || ascii_iequals(s, "%2e%2e");
}

void shorten_path(Url& url) {
  if (url.scheme == "file" && url.path.size() == 1 && is_normalized_windows_drive_letter(url.path[0])) return;
  if (!url.path.empty()) url.path.pop_back();
}

// The part of the URL that step() expects next. A state that meets a code point belonging to its
// successor calls back(), so that the successor sees the same code point again.
enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

std::u32string preprocess(std::string_view input) {
  std::u32string all = text::to_u32(input);
  size_t begin = 0, end = all.size();
  while (begin < end && all[begin] <= 0x20) ++begin;
  while (end > begin && all[end - 1] <= 0x20) --end;
  std::u32string out;
  out.reserve(end - begin);
  for (size_t i = begin; i < end; ++i)
    if (all[i] != '\t' && all[i] != '\n' && all[i] != '\r') out += all[i];
  return out;
}

// Holds the state of one parse. run() moves url_ out at the end, so a Parser serves for a single
// call, and the base must outlive that call.
class Parser {
 public:
  Parser(std::string_view input, const Url* base) : in_(preprocess(input)), base_(base) {}

  Result<Url> run() {
    // Signed, because p_ can be -1 when it is compared with n; an unsigned comparison would end
    // the loop at once.
    const auto n = static_cast<std::ptrdiff_t>(in_.size());
    for (p_ = 0;; ++p_) {
      char32_t c = p_ < n ? in_[p_] : kEof;
      if (auto failure = step(c)) return make_error(failure);
      if (p_ >= n) break;
    }
    return std::move(url_);
  }

 private:
  bool remaining_starts_with(char32_t c) const { return at(p_ + 1) == c; }
  // Takes any index and answers kEof outside the input, so callers can look ahead without checking
  // bounds.
  char32_t at(std::ptrdiff_t i) const { return i >= 0 && i < std::ptrdiff_t(in_.size()) ? in_[i] : kEof; }
  // Reads url_.scheme, so its answer counts only once the scheme has been set.
  bool special() const { return is_special_scheme(url_.scheme); }
  void back() { --p_; }  // may reach -1, "before the start"; the loop's ++ brings it back

  // Returns an error description, or nullptr to go on.
  const char* step(char32_t c) {
    switch (state_) {
      case State::scheme_start:
        if (is_ascii_alpha(c)) {
          buffer_ += static_cast<char>(ascii_lower(c));
          state_ = State::scheme;
        } else {
          state_ = State::no_scheme;
          back();
        }
        return nullptr;

      case State::scheme:
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer_ += static_cast<char>(ascii_lower(c));
        } else if (c == ':') {
          url_.scheme = std::move(buffer_);
          // A moved-from string has an unspecified value, so it is cleared before later states
          // append to it.
          buffer_.clear();
          if (url_.scheme == "file") {
            state_ = State::file;
          } else if (special() && base_ && base_->scheme == url_.scheme) {
            state_ = State::special_relative_or_authority;
          } else if (special()) {
            state_ = State::special_authority_slashes;
          } else if (remaining_starts_with('/')) {
            state_ = State::path_or_authority;
            // Skips the slash just seen by the lookahead, so path_or_authority starts on the code
            // point after it.
            ++p_;
          } else {
            url_.has_opaque_path = true;
            state_ = State::opaque_path;
          }
        } else {
          buffer_.clear();
          state_ = State::no_scheme;
          // There was no scheme after all, as in "foo/bar". The loop's ++ makes this 0, and the
          // whole input is read again as a relative reference.
          p_ = -1;
        }
        return nullptr;

      case State::no_scheme:
        // Against a base with an opaque path, such as "mailto:x", only a reference starting with
        // "#" can be resolved, since there are no segments to work on.
        if (!base_ || (base_->has_opaque_path && c != '#')) {
          return base_ ? "relative URL with a base that cannot have one" : "relative URL without a base";
        } else if (base_->has_opaque_path && c == '#') {
          url_.scheme = base_->scheme;
          url_.has_opaque_path = true;
          url_.opaque_path = base_->opaque_path;
          url_.query = base_->query;
          // The fragment and query states write through these optionals, so each switch to one of
          // them must first give it a value, even an empty one.
          url_.fragment = "";
          state_ = State::fragment;
        } else if (base_->scheme != "file") {
          state_ = State::relative;
          back();
        } else {
          state_ = State::file;
          back();
        }
        return nullptr;

      case State::special_relative_or_authority:
        if (c == '/' && remaining_starts_with('/')) {
          state_ = State::special_authority_ignore_slashes;
          ++p_;
        } else {
          state_ = State::relative;
          back();
        }
        return nullptr;

      case State::path_or_authority:
        if (c == '/') {
          state_ = State::authority;
        } else {
          state_ = State::path;
          back();
        }
        return nullptr;

      case State::relative:
        // Has to come before the special() test below, which decides whether "\" counts as a
        // slash.
        url_.scheme = base_->scheme;
        if (c == '/' || (special() && c == '\\')) {
          state_ = State::relative_slash;
        } else {
          copy_authority_from_base();
          url_.path = base_->path;
          url_.query = base_->query;
          if (c == '?') {
            url_.query = "";
            state_ = State::query;
          } else if (c == '#') {
            url_.fragment = "";
            state_ = State::fragment;
          } else if (c != kEof) {
            url_.query.reset();
            shorten_path(url_);
            state_ = State::path;
            back();
          }
        }
        return nullptr;

      case State::relative_slash:
        // Two slashes replace the authority and keep only the base's scheme, as in "//other/x".
        if (special() && (c == '/' || c == '\\')) {
          state_ = State::special_authority_ignore_slashes;
        } else if (c == '/') {
          state_ = State::authority;
        } else {
          // One slash keeps the base's authority; the path is left empty, so the reference
          // replaces it whole.
          copy_authority_from_base();
          state_ = State::path;
          back();
        }
        return nullptr;

      case State::special_authority_slashes:
        if (c == '/' && remaining_starts_with('/')) {
          ++p_;
        } else {
          back();
        }
        state_ = State::special_authority_ignore_slashes;
        return nullptr;

      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state_ = State::authority;
          back();
        }
        return nullptr;

      case State::authority:
        if (c == '@') {
          // The last "@" ends the credentials, so an earlier one turns out to be part of them. For
          // "a@b@c" the second "@" finds "b" in the buffer, makes it "%40b", and the username
          // becomes "a%40b". The "%" is not escaped again, as the userinfo set leaves it out.
          if (at_sign_seen_) buffer_.insert(0, "%40");
          at_sign_seen_ = true;
          size_t i = 0;
          while (i < buffer_.size()) {
            char32_t cp = text::next_char(buffer_, i);
            // Only the first ":" separates name and password. The flag outlives this block, so
            // later colons are encoded: "u:p:q@h" gives the password "p%3Aq".
            if (cp == ':' && !password_token_seen_) {
              password_token_seen_ = true;
              continue;
            }
            append_encoded(password_token_seen_ ? url_.password : url_.username, cp, EncodeSet::userinfo);
          }
          buffer_.clear();
          buffer_chars_ = 0;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (at_sign_seen_ && buffer_.empty()) return "missing host";
          p_ -= static_cast<std::ptrdiff_t>(buffer_chars_) + 1;
          buffer_.clear();
          buffer_chars_ = 0;
          state_ = State::host;
        } else {
          text::append_utf8(buffer_, c);
          ++buffer_chars_;
        }
        return nullptr;

      case State::host:
        // Colons inside brackets belong to an IPv6 address; in "[::1]:80" only the last one starts
        // the port.
        if (c == ':' && !inside_brackets_) {
          if (buffer_.empty()) return "missing host";
          if (auto failure = set_host()) return failure;
          state_ = State::port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          back();
          if (special() && buffer_.empty()) return "missing host";
          if (auto failure = set_host()) return failure;
          state_ = State::path_start;
        } else {
          if (c == '[') inside_brackets_ = true;
          if (c == ']') inside_brackets_ = false;
          text::append_utf8(buffer_, c);
        }
        return nullptr;

      case State::port:
        if (is_ascii_digit(c)) {
          buffer_ += static_cast<char>(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (!buffer_.empty()) {
            uint32_t port = 0;
            for (char d : buffer_) {
              port = port * 10 + (d - '0');
              // Checked after each digit, so the value never passes 655359 and cannot overflow,
              // however long the text is.
              if (port > 65535) return "invalid port number";
            }
            if (default_port(url_.scheme) == port)
              url_.port.reset();
            else
              url_.port = static_cast<uint16_t>(port);
            buffer_.clear();
          }
          state_ = State::path_start;
          back();
        } else {
          return "invalid port number";
        }
        return nullptr;

      case State::file:
        url_.scheme = "file";
        url_.host_kind = HostKind::empty;
        url_.host.clear();
        if (c == '/' || c == '\\') {
          state_ = State::file_slash;
        } else if (base_ && base_->scheme == "file") {
          url_.host_kind = base_->host_kind;
          url_.host = base_->host;
          url_.path = base_->path;
          url_.query = base_->query;
          if (c == '?') {
            url_.query = "";
            state_ = State::query;
          } else if (c == '#') {
            url_.fragment = "";
            state_ = State::fragment;
          } else if (c != kEof) {
            url_.query.reset();
            if (!starts_with_windows_drive_letter(in_, static_cast<size_t>(p_)))
              shorten_path(url_);
            else
              url_.path.clear();
            state_ = State::path;
            back();
          }
        } else {
          state_ = State::path;
          back();
        }
        return nullptr;

      case State::file_slash:
        if (c == '/' || c == '\\') {
          state_ = State::file_host;
        } else {
          if (base_ && base_->scheme == "file") {
            url_.host_kind = base_->host_kind;
            url_.host = base_->host;
            if (!starts_with_windows_drive_letter(in_, static_cast<size_t>(p_)) && !base_->path.empty() &&
                is_normalized_windows_drive_letter(base_->path[0]))
              url_.path.push_back(base_->path[0]);
          }
          state_ = State::path;
          back();
        }
        return nullptr;

      case State::file_host:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          back();
          if (is_windows_drive_letter(buffer_)) {
            state_ = State::path;  // the buffer becomes the first path segment
          } else if (buffer_.empty()) {
            url_.host_kind = HostKind::empty;
            url_.host.clear();
            state_ = State::path_start;
          } else {
            if (auto failure = set_host()) return failure;
            if (url_.host == "localhost") {
              url_.host_kind = HostKind::empty;
              url_.host.clear();
            }
            state_ = State::path_start;
          }
        } else {
          text::append_utf8(buffer_, c);
        }
        return nullptr;

      case State::path_start:
        if (special()) {
          state_ = State::path;
          if (c != '/' && c != '\\') back();
        } else if (c == '?') {
          url_.query = "";
          state_ = State::query;
        } else if (c == '#') {
          url_.fragment = "";
          state_ = State::fragment;
        } else if (c != kEof) {
          state_ = State::path;
          if (c != '/') back();
        }
        return nullptr;

      case State::path:
        // A segment is complete here. Nothing is stored until then, because dot segments change
        // the path instead of joining it.
        if (c == kEof || c == '/' || (special() && c == '\\') || c == '?' || c == '#') {
          bool slash = c == '/' || (special() && c == '\\');
          if (is_double_dot(buffer_)) {
            shorten_path(url_);
            // Without a slash after it, a final ".." still names a directory, and the empty
            // segment keeps the trailing slash: "/a/b/.." becomes "/a/". A final "." is treated
            // the same way below.
            if (!slash) url_.path.emplace_back();
          } else if (is_single_dot(buffer_) && !slash) {
            url_.path.emplace_back();
          } else if (!is_single_dot(buffer_)) {
            // Stores "C|" as "C:", the one form that shorten_path and the file states recognise as
            // a drive.
            if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) buffer_[1] = ':';
            url_.path.push_back(std::move(buffer_));
          }
          buffer_.clear();
          if (c == '?') {
            url_.query = "";
            state_ = State::query;
          } else if (c == '#') {
            url_.fragment = "";
            state_ = State::fragment;
          }
        } else {
          append_encoded(buffer_, c, EncodeSet::path);
        }
        return nullptr;

      case State::opaque_path:
        if (c == '?') {
          url_.query = "";
          state_ = State::query;
        } else if (c == '#') {
          url_.fragment = "";
          state_ = State::fragment;
        } else if (c == ' ') {
          // A space right before the query or fragment would otherwise be lost when either is removed.
          bool before_delimiter = at(p_ + 1) == '?' || at(p_ + 1) == '#';
          url_.opaque_path += before_delimiter ? "%20" : " ";
        } else if (c != kEof) {
          append_encoded(url_.opaque_path, c, EncodeSet::c0_control);
        }
        return nullptr;

      case State::query:
        if (c == '#' || c == kEof) {
          // Special schemes also escape the apostrophe in queries, so the set depends on the
          // scheme.
          EncodeSet set = special() ? EncodeSet::special_query : EncodeSet::query;
          size_t i = 0;
          while (i < buffer_.size()) append_encoded(*url_.query, text::next_char(buffer_, i), set);
          buffer_.clear();
          if (c == '#') {
            url_.fragment = "";
            state_ = State::fragment;
          }
        } else {
          text::append_utf8(buffer_, c);
        }
        return nullptr;

      case State::fragment:
        if (c != kEof) append_encoded(*url_.fragment, c, EncodeSet::fragment);
        return nullptr;
    }
    return nullptr;
  }

  void copy_authority_from_base() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host_kind = base_->host_kind;
    url_.host = base_->host;
    url_.port = base_->port;
  }

  // Parses buffer_ as the host, returning nullptr on success. On failure the returned pointer
  // refers to error_, a member, so it stays valid after this function returns.
  const char* set_host() {
    auto host = detail::parse_host(buffer_, !special());
    if (!host) {
      error_ = host.error();
      return error_.c_str();
    }
    url_.host_kind = host->kind == HostKind::opaque && host->text.empty() ? HostKind::empty : host->kind;
    url_.host = std::move(host->text);
    // The port and path states start from an empty buffer.
    buffer_.clear();
    return nullptr;
  }

  std::u32string in_;
  // Not owned; null when there is no base.
  const Url* base_;
  // Index into in_ of the code point being handled.
  std::ptrdiff_t p_ = 0;
  State state_ = State::scheme_start;
  Url url_;
  std::string buffer_;       // UTF-8
  size_t buffer_chars_ = 0;  // code points in buffer_, for the authority state's rewind
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  std::string error_;
};

}  // namespace

bool Url::is_special() const { return is_special_scheme(scheme); }

std::string Url::host_and_port() const {
  if (!has_host()) return "";
  return port ? host + ":" + std::to_string(*port) : host;
}

std::string Url::pathname() const {
  if (has_opaque_path) return opaque_path;
  std::string out;
  for (const auto& segment : path) {
    out += '/';
    out += segment;
  }
  return out;
}

// An empty query gives "" here, while href() still writes its "?".
std::string Url::search() const { return query && !query->empty() ? "?" + *query : ""; }
std::string Url::hash() const { return fragment && !fragment->empty() ? "#" + *fragment : ""; }

// Joins the parts in the order the parser reads them. A query or fragment that is present but
// empty keeps its "?" or "#".
std::string Url::href(bool exclude_fragment) const {
  std::string out = scheme + ":";
  if (has_host()) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      // The name may be empty while the password is not, which gives ":p@".
      if (!password.empty()) out += ":" + password;
      out += '@';
    }
    out += host;
    if (port) out += ":" + std::to_string(*port);
  } else if (!has_opaque_path && path.size() > 1 && path[0].empty()) {
    out += "/.";  // keeps "//" at the start of the path from reading as an authority
  }
  out += pathname();
  if (query) out += "?" + *query;
  if (fragment && !exclude_fragment) out += "#" + *fragment;
  return out;
}

std::string Url::origin() const {
  if (scheme == "blob") {
    auto inner = parse_url(pathname());
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return "null";
  }
  // "file" is special but gets the opaque origin "null".
  if (is_special() && scheme != "file") return scheme + "://" + host_and_port();
  return "null";
}

Result<Url> parse_url(std::string_view input, const Url* base) { return Parser(input, base).run(); }

Result<Url> parse_url(std::string_view input, std::string_view base) {
  auto parsed_base = parse_url(base);
  if (!parsed_base) return parsed_base;
  // The parsed base lives until this call returns, and the Parser copies what it needs from it
  // into its own Url.
  return parse_url(input, &*parsed_base);
}

}  // namespace pebblenook::web
