/*
 * Turns a link to a post into its text, author, picture and video address. x_post_id takes the
 * digits out of the link, fetch_x_post sends them with a computed token in one request, and
 * read_x_post takes the reply apart without touching the network. Members that are absent or of
 * the wrong type turn into empty strings or a shared null, so the readers can chain lookups.
 * Malformed JSON, another type name, or a post with neither text nor picture is an error.
 */
#include "web/x_post.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "text/unicode.h"
#include "web/guarded_fetch.h"
#include "web/html_text.h"

namespace pebblenook::web {
namespace {

// The endpoint's token scheme: the id divided by this, times that, written in base 36.
constexpr double kTokenDivisor = 1e15;
constexpr double kTokenMultiplier = 3.141592653589793;  // pi
constexpr uint64_t kVideoBitrateCap = 2'500'000;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  // An empty pattern matches everywhere without moving pos, so the loop would never end; an entity
  // without a url arrives here as one.
  if (what.empty()) return;
  std::string out;
  size_t pos = 0;
  while (true) {
    size_t found = text.find(what, pos);
    if (found == std::string::npos) break;
    out.append(text, pos, found - pos);
    out += with;
    pos = found + what.size();
  }
  out.append(text, pos, std::string::npos);
  text = std::move(out);
}

std::string string_member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return "";
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

// Returns a reference into object or to one static null, so nested calls need no checks in
// between. The object must outlive the result.
const nlohmann::json& member(const nlohmann::json& object, const char* key) {
  static const nlohmann::json null;
  if (!object.is_object()) return null;
  auto it = object.find(key);
  return it == object.end() ? null : *it;
}

std::optional<uint64_t> whole_number(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  if (value.is_number_integer() && value.get<int64_t>() >= 0) return static_cast<uint64_t>(value.get<int64_t>());
  return std::nullopt;
}

// Drops the first n characters (Unicode scalar values).
std::string drop_chars(const std::string& text, uint64_t n) {
  size_t i = 0;
  for (uint64_t k = 0; k < n && i < text.size(); ++k) text::next_char(text, i);
  return text.substr(i);
}

// The order matters. The leading cut counts characters of the text as received, so it comes before
// any replacement. Media links go while the text is still raw; other links are put in after
// escaping, so that their brackets stay Markdown, and are therefore searched for in escaped form:
// "a_b" is found as "a\_b".
std::string post_text(const nlohmann::json& reply) {
  std::string text = string_member(reply, "text");
  const auto& range = member(reply, "display_text_range");
  if (range.is_array() && !range.empty())
    if (auto n = whole_number(range[0])) text = drop_chars(text, *n);
  const auto& entities = member(reply, "entities");
  const auto& media = member(entities, "media");
  if (media.is_array())
    for (const auto& m : media) replace_all(text, string_member(m, "url"), "");
  text = escape_markdown(decode_html_entities(text));
  const auto& urls = member(entities, "urls");
  if (urls.is_array()) {
    for (const auto& u : urls) {
      std::string url = string_member(u, "url");
      std::string expanded = string_member(u, "expanded_url");
      std::string display = string_member(u, "display_url");
      bool web_link = expanded.rfind("https://", 0) == 0 || expanded.rfind("http://", 0) == 0;
      if (url.empty() || !web_link) continue;
      const std::string& label = display.empty() ? expanded : display;
      replace_all(text, escape_markdown(url), "[" + escape_markdown(label) + "](" + expanded + ")");
    }
  }
  return std::string(text::trim(text));
}

// Base 36 the way JavaScript's Number.prototype.toString(36) writes it: the shortest fraction
// that still reads back as the same double.
std::string to_base36(double x) {
  static const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
  double integer = std::floor(x);
  double fraction = x - integer;
  // Half the gap to the next double: once the remaining fraction is smaller, further digits change
  // nothing. For x = 0 that half rounds to 0, and without the lower bound the digit loop would
  // never end.
  double delta = std::max(0.5 * (std::nextafter(x, std::numeric_limits<double>::infinity()) - x),
                          std::numeric_limits<double>::denorm_min());
  std::vector<int> fraction_digits;
  if (fraction >= delta) {
    do {
      fraction *= 36;
      delta *= 36;
      int digit = static_cast<int>(fraction);
      fraction_digits.push_back(digit);
      fraction -= digit;
      // Rounds up when the rest is over half a digit (a tie goes to the even digit) and the next
      // digit up lies within delta. A digit of 35 can't grow, so it is dropped and the carry moves
      // left: 3, 35 becomes 4.
      if ((fraction > 0.5 || (fraction == 0.5 && (digit & 1))) && fraction + delta > 1) {
        while (true) {  // round up
          if (fraction_digits.empty()) {
            integer += 1;
            break;
          }
          if (fraction_digits.back() + 1 < 36) {
            ++fraction_digits.back();
            break;
          }
          fraction_digits.pop_back();
        }
        break;
      }
    } while (fraction >= delta);
  }
  std::string integer_digits;
  // Collects the lowest digit first, so the result is reversed below: 71 gives z, then 1, and
  // reads "1z". The body runs once even for 0, which yields "0".
  do {
    double r = std::fmod(integer, 36.0);
    integer_digits += digits[static_cast<int>(r)];
    integer = std::floor((integer - r) / 36);
  } while (integer >= 1);
  std::string out(integer_digits.rbegin(), integer_digits.rend());
  if (!fraction_digits.empty()) {
    out += '.';
    for (int d : fraction_digits) out += digits[d];
  }
  return out;
}

}  // namespace

std::optional<std::string> x_post_id(std::string_view url) {
  std::string_view rest;
  if (url.rfind("https://", 0) == 0)
    rest = url.substr(8);
  else if (url.rfind("http://", 0) == 0)
    rest = url.substr(7);
  else
    return std::nullopt;
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string host(rest.substr(0, slash));
  for (char& c : host)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::string_view h = host;
  while (h.substr(0, 4) == "www.") h.remove_prefix(4);
  while (h.substr(0, 7) == "mobile.") h.remove_prefix(7);
  // Compares all that stands before the first slash, so a port or user name there means no id.
  if (h != kXDomain && h != kFormerXDomain) return std::nullopt;
  std::string_view path = rest.substr(slash + 1);
  path = path.substr(0, path.find_first_of("?#"));
  std::vector<std::string_view> segments;
  while (true) {
    size_t s = path.find('/');
    segments.push_back(path.substr(0, s));
    if (s == std::string_view::npos) break;
    path.remove_prefix(s + 1);
  }
  // The first "status" or "statuses" segment decides: /ann/status/123/photo/1 gives "123", while a
  // bad id after it gives none without looking further.
  for (size_t i = 0; i < segments.size(); ++i) {
    if (segments[i] != "status" && segments[i] != "statuses") continue;
    if (i + 1 >= segments.size()) return std::nullopt;
    std::string_view id = segments[i + 1];
    if (id.empty() || id.size() > 20 || !std::all_of(id.begin(), id.end(), is_digit)) return std::nullopt;
    return std::string(id);
  }
  return std::nullopt;
}

// The id is read as a double, so long ids are rounded just as a JavaScript number would be. An id
// of 1000000000000000 gives pi, "3.53i..." in base 36, and a token starting "353i". Text that
// isn't wholly a number counts as 0, whose token is empty.
std::string syndication_token(std::string_view id) {
  double value = 0;
  try {
    size_t used = 0;
    std::string text(id);
    value = std::stod(text, &used);
    if (used != text.size()) value = 0;
  } catch (...) {
    value = 0;
  }
  std::string token = to_base36(value / kTokenDivisor * kTokenMultiplier);
  token.erase(std::remove_if(token.begin(), token.end(), [](char c) { return c == '0' || c == '.'; }), token.end());
  return token;
}

std::string escape_markdown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '*' || c == '<' || c == '=' || c == '>' || c == '[' || c == '\\' || c == ']' || c == '_' || c == '`')
      out += '\\';
    out += c;
  }
  return out;
}

std::string best_video_variant(const nlohmann::json& variants) {
  if (!variants.is_array()) return "";
  // The closing slash keeps out longer host names that merely begin the same way.
  const std::string prefix = "https://" + std::string(kXVideoHost) + "/";
  std::vector<std::pair<uint64_t, std::string>> candidates;
  for (const auto& v : variants) {
    if (!v.is_object() || string_member(v, "content_type") != "video/mp4") continue;
    std::string url = string_member(v, "url");
    if (url.rfind(prefix, 0) != 0) continue;
    candidates.emplace_back(whole_number(member(v, "bitrate")).value_or(0), std::move(url));
  }
  if (candidates.empty()) return "";
  // Sorted by bitrate, then URL; a missing bitrate counts as 0. Of 800000, 2000000 and 9000000 the
  // walk from the top picks 2000000; with 5000000 and 9000000 nothing fits and the front, 5000000,
  // is taken.
  std::sort(candidates.begin(), candidates.end());
  for (auto it = candidates.rbegin(); it != candidates.rend(); ++it)
    if (it->first <= kVideoBitrateCap) return it->second;
  return candidates.front().second;
}

Result<XPost> read_x_post(std::string_view body) {
  nlohmann::json reply;
  try {
    reply = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    std::string what = e.what();
    // The library's messages open with a bracketed exception name and number; the error keeps only
    // what follows.
    size_t bracket = what.find("] ");
    return make_error(what.rfind("[json.exception", 0) == 0 && bracket != std::string::npos ? what.substr(bracket + 2)
                                                                                            : what);
  }
  // A missing member, or a reply that isn't an object, shows up as null in the error.
  const auto& type = member(reply, "__typename");
  if (!type.is_string() || type.get<std::string>() != "Tweet")
    return make_error("not a public post (" + type.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                      ")");
  XPost post;
  post.text = post_text(reply);
  const auto& user = member(reply, "user");
  post.name = string_member(user, "name");
  post.screen_name = string_member(user, "screen_name");
  const auto& details = member(reply, "mediaDetails");
  if (details.is_array() && !details.empty()) {
    const auto& first = details[0];
    post.image_url = string_member(first, "media_url_https");
    std::string kind = string_member(first, "type");
    if (kind == "video" || kind == "animated_gif")
      post.video = best_video_variant(member(member(first, "video_info"), "variants"));
  }
  if (post.image_url.rfind("https://", 0) != 0) post.image_url.clear();
  // Checked after a non-https picture is cleared, so such a picture can't save a post without
  // text, nor can a video alone.
  if (post.image_url.empty() && post.text.empty()) return make_error("empty post");
  return post;
}

// The id goes into the query as it stands, so pass the digits x_post_id returned.
Result<XPost> fetch_x_post(HttpClient& client, const XServices& services, std::string_view id, bool guarded) {
  std::string url =
      services.syndication_origin + "/tweet-result?id=" + std::string(id) + "&lang=en&token=" + syndication_token(id);
  auto fetched = http_get_guarded(client, url, kPostLimit, guarded);
  if (!fetched) return Error{fetched.error()};
  return read_x_post(fetched->body);
}

Result<XPost> fetch_x_post(std::string_view id, bool guarded) {
  static const XServices services;
  return fetch_x_post(http_agent(), services, id, guarded);
}

std::string x_post_description(const XPost& post) { return "Post by " + post.name + " (@" + post.screen_name + ")"; }

}  // namespace pebblenook::web
