/*
 * Checks two ways of reducing a URL: to a key under which variants of the same address compare
 * equal, and to its bare domain. Both tests are tables of input and expected text, where an empty
 * result means that the URL gives no key or domain.
 */
#include "web/url_key.h"

#include <gtest/gtest.h>

namespace pebblenook {
namespace {

TEST(UrlKey, Table) {
  struct Case {
    const char* url;
    const char* key;
  } cases[] = {
      {"https://www.Example.com/A/B/?utm_source=x&id=5#top", "example.com/A/B?id=5"},
      {"http://example.com/A/B?id=5", "example.com/A/B?id=5"},
      {"https://example.com/", "example.com"},
      {"https://example.com", "example.com"},
      {"https://example.com/x//", "example.com/x"},
      {"https://example.com:8080/x", "example.com/x"},
      {"https://user:pw@example.com/x", "example.com/x"},
      {"https://example.com/x?utm_source=a&gclid=b&fbclid=c&si=1&mc_cid=2&mc_eid=3&igshid=4&ref_src=5",
       "example.com/x"},
      {"https://example.com/x?", "example.com/x"},
      {"https://example.com/x?a=1&&b=2", "example.com/x?a=1&b=2"},
      {"https://example.com/x?q=a%20b", "example.com/x?q=a+b"},
      {"https://example.com/x?flag", "example.com/x?flag="},
      {"https://example.com/x?UTM_source=1", "example.com/x?UTM_source=1"},
      {"https://example.com/x?utm_=1", "example.com/x"},
      {"https://example.com/x?%75tm_source=1&k=v", "example.com/x?k=v"},  // names compared decoded
      {"https://example.com/x?q=caf%C3%A9&x=~", "example.com/x?q=caf%C3%A9&x=%7E"},
      {"https://www.www.example.com/", "example.com"},
      {"https://wwwexample.com/", "wwwexample.com"},
      {"https://example.com/a/./b/../c", "example.com/a/c"},
      {"https://BÜCHER.example/", "xn--bcher-kva.example"},
      {"http://0x7f.1/x", "127.0.0.1/x"},
      {"http://[::1]:3000/x", "[::1]/x"},
      {"  https://example.com/x \n", "example.com/x"},
      {"\u3000https://example.com/x\u00a0", "example.com/x"},  // Unicode white space is trimmed too
      {"ftp://example.com/file", ""},
      {"mailto:someone@example.com", ""},
      {"example.com/page", ""},
      {"https://exa mple.com/", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(make_url_key(c.url), c.key) << c.url;
}

TEST(DomainOf, Table) {
  struct Case {
    const char* url;
    const char* domain;
  } cases[] = {
      {"https://www.example.com/a", "example.com"},
      {"ftp://www.example.com/", "example.com"},
      {"https://www.www.Example.COM./", "example.com."},
      {"http://[::1]:3000/x", "[::1]"},
      {"http://192.168.0.1:8080/", "192.168.0.1"},
      {" https://example.com/ ", "example.com"},  // the parser itself drops outer spaces
      {"mailto:someone@example.com", ""},
      {"file:///home/user/a.pdf", ""},
      {"not a url", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(domain_of(c.url), c.domain) << c.url;
}

}  // namespace
}  // namespace pebblenook
