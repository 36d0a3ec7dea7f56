// Web pages as they come from the network: a page's HTML read for its metadata against a page
// URL, URLs parsed (alone and against a base) and turned into duplicate keys and domains, an X
// post's endpoint reply, and the HTML helpers. The first byte picks the part the rest stands for.
#include <string>
#include <string_view>

#include "fuzz/fuzz_target.h"
#include "text/unicode.h"
#include "web/html_text.h"
#include "web/page_metadata.h"
#include "web/url.h"
#include "web/url_key.h"
#include "web/x_post.h"

namespace pebblenook::fuzz {

std::vector<std::string> seeds() {
  return {
      std::string("\0", 1) +
          R"(<html><head><title>A &amp; B</title><meta property="og:title" content="Open &quot;Graph&quot;">)"
          R"(<meta name="twitter:image" content="/pic.png"><meta property="og:description" content="d"></head></html>)",
      std::string("\0", 1) + "<title>only<title><meta content='x' property=og:image>",
      "\1https://user:pw@EXAMPLE.com:443/a/./b/../c?q=1&utm_source=x#frag",
      "\1http://[::ffff:127.0.0.1]/%zz%41\n../../x?y",
      "\1xn--nxasmq6b.com/\xE2\x80\x8B\n//other.example/path",
      "\2"
      R"({"__typename":"Tweet","text":"hi https://t.co/x","user":{"name":"N","screen_name":"s"},)"
      R"("entities":{"urls":[{"url":"https://t.co/x","expanded_url":"https://example.com"}]},)"
      R"("mediaDetails":[{"type":"video","media_url_https":"https://pbs.twimg.com/a.jpg","video_info":{"variants":[)"
      R"({"content_type":"video/mp4","bitrate":832000,"url":"https://video.twimg.com/v.mp4"}]}}]})",
      "\3<a href=\"x\" title='t &lt; &#x1F600; &#99999999;' data-x=y>&nbsp;&amp;&notin;&#0;",
  };
}

}  // namespace pebblenook::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pebblenook;
  using fuzz::require;
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      // The page as the fetch hands it over: made valid UTF-8 first.
      web::PageMetadata page = web::read_page_metadata(web::to_valid_utf8(rest), "https://example.com/dir/page.html");
      require(text::is_valid_utf8(page.title) && text::is_valid_utf8(page.description), "metadata is UTF-8");
      require(page.image_url.empty() || web::parse_url(page.image_url).ok(), "the picture's address is absolute");
      break;
    }
    case 1: {
      const size_t cut = rest.find('\n');
      std::string_view input = rest.substr(0, cut);
      if (auto url = web::parse_url(input)) {
        // A parsed URL's serialisation parses again to itself.
        auto again = web::parse_url(url->href());
        require(again.ok() && again->href() == url->href(), "a serialised URL parses to itself");
        if (cut != std::string_view::npos) (void)web::parse_url(rest.substr(cut + 1), &*url);
      }
      (void)make_url_key(input);
      (void)domain_of(input);
      (void)web::percent_decode(input);
      (void)web::parse_form_urlencoded(input);
      break;
    }
    case 2:
      if (auto post = web::read_x_post(rest)) {
        require(post->image_url.empty() || post->image_url.rfind("https://", 0) == 0, "the picture is https");
        require(post->video.empty() || post->video.rfind("https://", 0) == 0, "the video is https");
      }
      break;
    default: {
      const std::string decoded = web::decode_html_entities(rest);
      (void)web::tag_attributes(rest);
      const std::string collapsed = web::collapse_white_space(rest);
      require(collapsed.size() <= rest.size(), "collapsing never lengthens");
      require(text::is_valid_utf8(web::to_valid_utf8(rest)), "to_valid_utf8 gives UTF-8");
      (void)decoded;
      (void)web::find_ascii_ci(rest, "<meta");
    }
  }
  return 0;
}
