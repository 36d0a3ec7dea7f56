#include "web/url.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <nlohmann/json.hpp>

namespace pebblenook::web {
namespace {

// The vectors hold lone surrogates (\uD800), which a browser turns into U+FFFD before parsing a
// URL; the JSON reader refuses them, so they are replaced in the JSON text first.
std::string replace_lone_surrogates(const std::string& json) {
  auto code_at = [&](size_t i) -> int {
    if (i + 6 > json.size() || json[i] != '\\' || json[i + 1] != 'u') return -1;
    return std::stoi(json.substr(i + 2, 4), nullptr, 16);
  };
  std::string out;
  for (size_t i = 0; i < json.size();) {
    if (json[i] != '\\') {
      out += json[i++];
      continue;
    }
    int code = code_at(i);
    if (code < 0) {  // another escape: copy both characters so "\\u" is not read as an escape
      out += json.substr(i, 2);
      i += 2;
      continue;
    }
    bool high = code >= 0xD800 && code <= 0xDBFF, low = code >= 0xDC00 && code <= 0xDFFF;
    int next = code_at(i + 6);
    if (high && next >= 0xDC00 && next <= 0xDFFF) {
      out += json.substr(i, 12);
      i += 12;
    } else {
      out += high || low ? std::string("\\uFFFD") : json.substr(i, 6);
      i += 6;
    }
  }
  return out;
}

nlohmann::json load(const std::string& name) {
  std::ifstream in(std::string(PEBBLENOOK_TESTDATA_DIR) + "/" + name);
  EXPECT_TRUE(in) << name;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return nlohmann::json::parse(replace_lone_surrogates(text));
}

// The web-platform-tests URL vectors: every case must parse (or fail) exactly as a browser does.
TEST(Url, WebPlatformTestVectors) {
  auto cases = load("urltestdata.json");
  int total = 0, passed = 0;
  for (const auto& c : cases) {
    if (!c.is_object()) continue;
    ++total;
    std::string input = c["input"];
    Result<Url> url = c["base"].is_null() ? parse_url(input) : parse_url(input, std::string(c["base"]));
    std::string where = "input: " + input + (c["base"].is_null() ? "" : "  base: " + std::string(c["base"]));
    if (c.value("failure", false)) {
      EXPECT_FALSE(url.ok()) << where << " -> " << (url ? url->href() : "");
      if (!url.ok()) ++passed;
      continue;
    }
    if (!url.ok()) {
      ADD_FAILURE() << where << " failed: " << url.error();
      continue;
    }
    struct Part {
      const char* key;
      std::string got;
    } parts[] = {
        {"href", url->href()},       {"protocol", url->protocol()},  {"username", url->username},
        {"password", url->password}, {"host", url->host_and_port()}, {"hostname", url->host},
        {"port", url->port_text()},  {"pathname", url->pathname()},  {"search", url->search()},
        {"hash", url->hash()},       {"origin", url->origin()},
    };
    bool all = true;
    for (const auto& part : parts) {
      if (!c.contains(part.key)) continue;
      if (c[part.key] != part.got) {
        all = false;
        ADD_FAILURE() << where << " " << part.key << ": want " << c[part.key] << " got " << part.got;
      }
    }
    if (all) ++passed;
  }
  EXPECT_EQ(total, 601);
  EXPECT_EQ(passed, total);
  std::printf("urltestdata.json: %d of %d cases pass\n", passed, total);
}

// Characters that would end the host are percent-encoded so that the whole input reaches the host
// parser, as the suite these vectors come from does it.
std::string encode_host_ending_chars(const std::string& input) {
  std::string out;
  for (char c : input) {
    if (c == ':')
      out += "%3A";
    else if (c == '/')
      out += "%2F";
    else if (c == '?')
      out += "%3F";
    else if (c == '#')
      out += "%23";
    else if (c == '\\')
      out += "%5C";
    else
      out += c;
  }
  return out;
}

// The IDNA vectors, run the way browsers' own suite runs them: as the host of an https URL.
TEST(Url, IdnaTestVectors) {
  auto cases = load("IdnaTestV2.json");
  int total = 0, passed = 0;
  for (const auto& c : cases) {
    if (!c.is_object()) continue;
    std::string input = c["input"];
    if (input.empty()) continue;  // an empty host is not a URL at all
    ++total;
    auto url = parse_url("https://" + encode_host_ending_chars(input) + "/x");
    if (c["output"].is_null()) {
      EXPECT_FALSE(url.ok()) << input << " -> " << (url ? url->host : "");
      if (!url.ok()) ++passed;
      continue;
    }
    std::string want = c["output"];
    if (!url.ok()) {
      ADD_FAILURE() << input << " failed: " << url.error() << "; want " << want;
      continue;
    }
    EXPECT_EQ(url->host, want) << input;
    EXPECT_EQ(url->href(), "https://" + want + "/x") << input;
    if (url->host == want && url->href() == "https://" + want + "/x") ++passed;
  }
  EXPECT_EQ(passed, total);
  std::printf("IdnaTestV2.json: %d of %d cases pass\n", passed, total);
}

TEST(Url, FormUrlencodedRoundTrip) {
  auto pairs = parse_form_urlencoded("a=1&&b=x+y%21&flag&=v&%FF=z");
  ASSERT_EQ(pairs.size(), 5u);
  EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"b", "x y!"}));
  EXPECT_EQ(pairs[2], (std::pair<std::string, std::string>{"flag", ""}));
  EXPECT_EQ(pairs[3], (std::pair<std::string, std::string>{"", "v"}));
  EXPECT_EQ(pairs[4].first, "\xEF\xBF\xBD");  // a byte that is not UTF-8 reads as U+FFFD
  EXPECT_EQ(serialize_form_urlencoded(pairs), "a=1&b=x+y%21&flag=&=v&%EF%BF%BD=z");
  EXPECT_EQ(form_urlencode("a b*~é"), "a+b*%7E%C3%A9");
}

TEST(Url, PercentDecodeKeepsBrokenEscapes) {
  EXPECT_EQ(percent_decode("%41%4a%zz%4"), "AJ%zz%4");
  EXPECT_EQ(percent_decode("100%"), "100%");
}

}  // namespace
}  // namespace pebblenook::web

namespace pebblenook::web {
namespace {

// What a parser gives must read back as itself: serialising and parsing again changes nothing.
// Inputs are built from pieces that steer the parser into its corners.
TEST(Url, SerialisedUrlsParseToThemselves) {
  const char* pieces[] = {
      "http:", "https:", "file:", "foo:",         "//",       "/",    "\\",           "?",   "#",         "@",   ":",
      "[",     "]",      "::1",   "1.2.3.4",      "0x7f",     ".",    "..",           "%2e", "%",         "%41", "a",
      "B",     " ",      "\t",    "\x01",         "\xC3\xA9", "xn--", "\xE2\x80\x8C", "C|",  "localhost", "80",  "443",
      "&",     "=",      "'",     "\xEF\xBF\xBD", "\xFF"};
  auto base = parse_url("http://user:pw@example.com:8080/a/b?q#f");
  ASSERT_TRUE(base.ok());
  std::mt19937 rng(11);
  int parsed = 0;
  for (int i = 0; i < 40000; ++i) {
    std::string input;
    int n = 1 + rng() % 12;
    for (int k = 0; k < n; ++k) input += pieces[rng() % std::size(pieces)];
    auto url = i % 2 ? parse_url(input) : parse_url(input, &*base);
    if (!url) continue;
    ++parsed;
    std::string href = url->href();
    auto again = parse_url(href);
    ASSERT_TRUE(again.ok()) << "input: " << input << " href: " << href << " error: " << again.error();
    ASSERT_EQ(again->href(), href) << "input: " << input;
  }
  EXPECT_GT(parsed, 1000);
}

}  // namespace
}  // namespace pebblenook::web
